// A record that uses the kernel below it, as records may.
#include "core/clock.h"
#include "models/user_model.h"
