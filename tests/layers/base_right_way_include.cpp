// The base uses only itself and Qt's core.
#include "base/async.h"
#include "base/log.h"
#include "base/random.h"
