// The fax list reaches up into the home screen that shows its conversations.
#include "presentation/screens/fax/fax_navigation.h"
#include "presentation/screens/home/home_controller.h"
