/*
 * Presents the sheets for starting a chat or a message one after the other, filled with sample
 * people, and calls stop at the states to be captured. A sheet is dismissed and the program
 * settled before the next one is presented, so that two do not overlap. The colleague and group
 * sheets share the same two local observables. The options sheet needs a registered
 * InboxController and is skipped without one.
 */
#include "inbox/new_chat_tour.h"

#include "core/registry.h"
#include "presentation/screens/inbox/create_group_chat_sheet.h"
#include "presentation/screens/inbox/inbox_controller.h"
#include "presentation/screens/inbox/new_chat_sheets.h"
#include "presentation/screens/inbox/org_users_sheet.h"
#include "presentation/screens/inbox/quick_message_sheet.h"
#include "presentation/widgets/app_text_field.h"

#include <QLineEdit>
#include <QPointer>

namespace tolvane::test {
namespace {

TeamChatUserModel colleague(qint64 id, const char* name, const char* email, const char* state, const char* ext) {
  TeamChatUserModel user;
  user.id = id;
  user.name = QString::fromUtf8(name);
  user.email = QString::fromUtf8(email);
  user.agentState = QString::fromUtf8(state);
  user.extensionRoute = QString::fromUtf8(ext);
  return user;
}

ContactModel contact(qint64 id, const char* name, const char* number) {
  ContactModel c;
  c.id = id;
  c.name = QString::fromUtf8(name);
  c.phoneNumber = QString::fromUtf8(number);
  return c;
}

// Works for whatever sheet type has dismiss(). The QPointer is null if the sheet is already gone,
// and then there is nothing to dismiss; settling happens either way.
template <typename Sheet>
void closeSheet(QPointer<Sheet> sheet, const std::function<void()>& settle) {
  if (sheet) sheet->dismiss();
  settle();
}

}  // namespace

void tourNewChatSheets(const std::function<void()>& settle, const std::function<void(const char* name)>& stop) {
  // The four cover the agent states online, away and offline.
  Observable<QList<TeamChatUserModel>> users(QList<TeamChatUserModel>{
      colleague(303, "Dana Ortiz", "dana@example.test", "online", "7303"),
      colleague(304, "Eli Brooks", "eli@example.test", "away", "7304"),
      colleague(305, "Farah Nguyen", "farah.nguyen@example.test", "online", "7305"),
      colleague(306, "Gabriel Moreau", "gabriel@example.test", "offline", "7306")});
  Observable<bool> loading(false);

  if (auto* inbox = Registry::instance().find<InboxController>()) {
    // Known colleagues: the options sheet asks for none.
    inbox->chats().orgUsers.set(users());
    // The cast is unchecked and relies on the function handing back an InboxSheet.
    QPointer<InboxSheet> options = static_cast<InboxSheet*>(showNewChatOptions(*inbox));
    stop("new_chat_options");
    closeSheet(options, settle);
    // Takes the sample colleagues out of the shared controller again.
    inbox->chats().orgUsers.set({});
  }

  QPointer<OrgUsersSheet> direct = new OrgUsersSheet(users, loading, {});
  direct->present();
  stop("new_chat_colleagues");
  // Index 1 is Eli Brooks, the colleague who is away.
  direct->selectUser(users().at(1));
  stop("new_chat_colleague_chosen");
  closeSheet(direct, settle);

  QPointer<CreateGroupChatSheet> group = new CreateGroupChatSheet(users, loading, {});
  group->present();
  group->nameField()->setText(QStringLiteral("Launch crew"));
  // Dana and Farah make the two members that a group needs besides its name, so the stop shows a
  // group ready to be created.
  group->toggleUser(users().at(0));
  group->toggleUser(users().at(2));
  stop("new_group_chat");
  closeSheet(group, settle);

  const QList<ContactModel> contacts{contact(900, "Casey Lin", "+15125550101"),
                                     contact(902, "Jordan Park", "+15125550103"),
                                     contact(903, "Riley Chen", "+12025550123")};
  QPointer<QuickMessageSheet> quick = new QuickMessageSheet(contacts, {});
  quick->present();
  stop("new_message");
  quick->input()->setText(QStringLiteral("2025550123"));
  // The filter is called with the same text so that the list follows it whether or not setText
  // triggers it. The digits are Riley Chen's number without its +1.
  quick->onFilter(QStringLiteral("2025550123"));
  stop("new_message_number");
  closeSheet(quick, settle);
}

}  // namespace tolvane::test
