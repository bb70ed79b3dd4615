// A contact's page reaches up into the contacts list that opens it.
#include "presentation/screens/contact_details/contact_details_controller.h"
#include "presentation/screens/contacts/contacts_controller.h"
