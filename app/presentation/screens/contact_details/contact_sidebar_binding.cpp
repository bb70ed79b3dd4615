#include "presentation/screens/contact_details/contact_sidebar_binding.h"

#include "core/observable.h"
#include "presentation/screens/contact_details/contact_details_controller.h"
#include "presentation/screens/contact_details/contact_details_screen.h"
#include "presentation/screens/contact_details/sidebar/contact_details_sidebar.h"
#include "presentation/screens/contact_details/sidebar/contact_sidebar_state.h"

namespace tolvane {

void attachContactSidebar(ContactDetailsScreen& screen) {
  // The state lives with the page: another contact on the same page starts it over, not anew.
  auto* state = new ContactSidebarState(ContactSidebarPorts::program(), &screen);
  ContactDetailsController* controller = &screen.controller();
  // The state starts over with every contact the page shows, a saved or edited record of the same number
  // included: the conversation's media and links are then taken again from the messages the page holds (the
  // page empties them first when the number changes).
  watch(&controller->contact, state, [state, controller] {
    state->showContact(controller->contact.value());
    state->rebuildFromMessages(controller->sms().smsMessages.value());
  }, true);
  watch(&controller->sms().smsMessages, state,
        [state, controller] { state->rebuildFromMessages(controller->sms().smsMessages.value()); }, true);
  screen.setSidebar(state, [state](bool drawer) {
    return new ContactDetailsSidebar(state, drawer ? ContactDetailsSidebar::Form::Drawer : ContactDetailsSidebar::Form::Panel);
  });
}

}  // namespace tolvane
