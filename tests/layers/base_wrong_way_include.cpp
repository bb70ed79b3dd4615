// The base reaching up into the SIP stack it lies under: its include path must not find it.
#include "base/log.h"
#include "varrow/core/logger.h"
