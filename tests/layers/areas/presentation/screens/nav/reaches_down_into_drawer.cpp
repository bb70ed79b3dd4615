// The shell uses the drawer below it, as it may.
#include "presentation/screens/drawer/nav_drawer.h"
#include "presentation/screens/nav/nav_controller.h"
