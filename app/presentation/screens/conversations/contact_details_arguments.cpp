#include "presentation/screens/conversations/contact_details_arguments.h"

#include "core/exception/describe_exception.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "presentation/navigation/routes.h"
#include "presentation/screens/conversations/conversation_dialer.h"
#include "presentation/screens/nav/nav_controller.h"

namespace tolvane {

ContactDetailsArguments ContactDetailsArguments::fromRoute(const QVariant& arguments) {
  const QVariantMap map = arguments.toMap();
  if (map.isEmpty()) return {};
  ContactDetailsArguments out;
  out.focusComposer = map.value(QStringLiteral("focusComposer")).toBool();
  // The whole record: a page that saves the contact must send its line and owner as they are.
  if (const QString text = map.value(QStringLiteral("contact")).toString(); !text.isEmpty()) {
    try {
      const Json json = Json::parse(text.toStdString());
      if (json.is_object()) {
        out.contact = ContactModel::fromJson(json);
        return out;
      }
    } catch (const std::exception& e) {
      logWarning("[ContactDetails] Unreadable contact in the route", {.error = describeException(e)});
    }
  }
  if (map.contains(QStringLiteral("phoneNumber")) || map.contains(QStringLiteral("contactId"))) {
    ContactModel c;
    c.id = map.value(QStringLiteral("contactId"), -1).toLongLong();
    c.name = map.value(QStringLiteral("name")).toString();
    c.phoneNumber = map.value(QStringLiteral("phoneNumber")).toString();
    out.contact = c;
  }
  return out;
}

QVariant ContactDetailsArguments::toRoute() const {
  QVariantMap map{{QStringLiteral("focusComposer"), focusComposer}};
  if (contact) {
    map.insert(QStringLiteral("contact"), QString::fromStdString(contact->toJson().dump()));
    map.insert(QStringLiteral("contactId"), contact->id);
    map.insert(QStringLiteral("name"), contact->name);
    map.insert(QStringLiteral("phoneNumber"), contact->phoneNumber);
  }
  return map;
}

void openContactDetails(const ContactModel& contact, bool focusComposer) {
  // With the shell on top the contact shows in its tab body, beside the dialer's recent activity. A page
  // opened over the shell (a drawer page, a call) would hide that pane, so there the contact gets its own page.
  if (Registry::instance().isCreated<NavController>() && currentRoute() == routePath(Routes::nav)) {
    if (ConversationDialer* dialer = ConversationDialer::find()) {
      dialer->openEmbeddedProfile(contact, focusComposer);
      return;
    }
  }
  goToDetail(Routes::contactDetails,
             ContactDetailsArguments{.contact = contact, .focusComposer = focusComposer}.toRoute());
}

}  // namespace tolvane
