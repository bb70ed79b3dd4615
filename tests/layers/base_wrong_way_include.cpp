// The base reaching up into the SIP stack it lies under: its include path must not find it. The upward
// include comes first, so the compiler stops at it before parsing the base's own header.
#include "varrow/core/logger.h"
#include "base/log.h"
