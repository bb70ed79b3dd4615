// The inbox reaches up into the contact's page it opens, instead of opening it by its arguments.
#include "presentation/screens/contact_details/contact_details_controller.h"
#include "presentation/screens/inbox/inbox_controller.h"
