#pragma once

// The kernel speaks of the base's async primitives (base/async.h) by its own names.

#include "base/async.h"

namespace tolvane {

using base::Completion;
using base::delay;
using base::DelayAwaiter;
using base::Generation;
using base::Lifetime;
using base::SerialChain;

}  // namespace tolvane
