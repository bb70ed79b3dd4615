// A record that reaches up into the services layer: the records layer's include path must not find it.
#include "models/user_model.h"
#include "services/session_bridges.h"
