// The drawer's widgets reach up into the shell that holds them.
#include "presentation/screens/drawer/nav_drawer.h"
#include "presentation/screens/nav/nav_controller.h"
