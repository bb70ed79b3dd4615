// A contact's page follows the inbox's line below it, as it may.
#include "presentation/screens/contact_details/contact_details_controller.h"
#include "presentation/screens/inbox/inbox_controller.h"
