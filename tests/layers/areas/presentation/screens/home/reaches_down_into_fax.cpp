// Home opens a fax conversation through the fax screen below it, as it may.
#include "presentation/screens/fax/fax_navigation.h"
#include "presentation/screens/home/home_controller.h"
