// A record that reaches up into the services layer: the records layer's include path must not find it.
// The upward include comes first, so the compiler stops at it before parsing the record's own headers (which
// the right-way probe shows are found).
#include "services/session_bridges.h"
#include "models/user_model.h"
