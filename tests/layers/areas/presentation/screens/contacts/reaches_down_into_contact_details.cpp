// The contacts list opens a contact's page below it, as it may.
#include "presentation/screens/contact_details/contact_details_controller.h"
#include "presentation/screens/contacts/contacts_controller.h"
