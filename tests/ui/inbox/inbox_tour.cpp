/*
 * Walks the running program through the chats and messages tabs and calls stop with a name
 * whenever a state is ready to be captured. The helpers write sample data as JSON and let the
 * models parse it, and the tour hands the results to the registered InboxController, settling
 * before the stop so that the visible screen has redrawn. A tab is opened and settled before its
 * data is replaced. At the end the tour returns to tab 0 and takes back the active-user provider
 * it installed.
 */
#include "inbox/inbox_tour.h"

#include "core/registry.h"
#include "models/role_permissions.h"
#include "presentation/screens/inbox/inbox_controller.h"
#include "presentation/screens/inbox/inbox_screen.h"
#include "presentation/screens/nav/nav_controller.h"
#include "presentation/screens/nav/nav_tabs.h"
#include "presentation/widgets/nav_appbar.h"
#include "presentation/widgets/toast.h"
#include "services/authentication_service.h"

#include <QApplication>
#include <QLineEdit>

namespace tolvane::test {
namespace {

// The user's id doubles as the participant's id, and the unread count belongs to this participant,
// not to the chat as a whole.
Json participant(qint64 id, const char* name, int unread) {
  return Json{{"participant_id", id}, {"participant_type", "user"}, {"active", true}, {"unread_count", unread},
              {"user", {{"id", id}, {"name", name}}}};
}

// A null name leaves the field out, as for a direct chat. A null last leaves out both last-message
// fields, and then at is not read and may be null as well. Derived ids keep the samples apart:
// chat 2 gets the other participant 302 and message 20. The unread count goes to me, the other
// side has 0.
TeamChatModel chat(qint64 me, qint64 id, const char* name, bool group, const char* other, const char* last, int unread,
                   const char* at) {
  Json json{{"id", id}, {"is_group", group}, {"chat_participants", Json::array({participant(me, "Me", unread),
                                                                                participant(id + 300, other, 0)})}};
  if (name) json["name"] = name;
  if (last) {
    json["last_message_at"] = at;
    json["last_message"] = {{"id", id * 10}, {"chat_id", id}, {"body", last}, {"created_at", at}};
  }
  return TeamChatModel::fromJson(json);
}

// Unlike in chat(), the last message and its time are written unconditionally, so callers must
// pass real strings; an empty name is fine. Conversation 2 gets contact 502 and message 20.
SmsModel sms(qint64 me, qint64 id, const char* name, const char* number, const char* last, int unread,
               const char* at) {
  const Json contact{{"id", id + 500}, {"name", name}, {"phone_number", number}};
  const Json people = Json::array(
      {{{"participant_id", me}, {"participant_type", "user"}, {"active", true}, {"unread_count", unread}},
       {{"participant_id", id + 500}, {"participant_type", "contact"}, {"active", true}, {"unread_count", 0},
        {"contact", contact}}});
  return SmsModel::fromJson({{"id", id}, {"last_message_at", at},
                             {"last_message", {{"id", id * 10}, {"chat_id", id}, {"body", last}, {"created_at", at}}},
                             {"chat_participants", people}});
}

// Both tabs are the same widget class, so the section tells them apart, and the visibility check
// passes over a tab that is not in front. Null means none is on screen, and callers then skip
// their search stop.
InboxScreen* shownInbox(InboxSection section) {
  for (auto* screen : QApplication::allWidgets())
    if (auto* inbox = qobject_cast<InboxScreen*>(screen); inbox && inbox->isVisible() && inbox->section() == section)
      return inbox;
  return nullptr;
}

}  // namespace

// Makes no stop at all when no NavController is registered.
void tourInbox(const std::function<void()>& settle, const std::function<void(const char* name)>& stop) {
  auto* nav = Registry::instance().find<NavController>();
  if (!nav) return;
  setActiveUserProvider([] { return AuthService::instance().user.value(); });
  auto& inbox = Registry::instance().get<InboxController>();
  // The samples name this user as a participant so that their unread counts are the signed-in
  // user's own; with nobody signed in the id falls back to 0.
  const qint64 me = inbox.currentUserId().value_or(0);
  nav->openTab(tabs::chats);
  settle();
  // Keeps a toast raised while the tab opened out of the picture.
  Toast::hide();
  // Covers a direct chat with unread messages, groups with none and with a two-digit count, and a
  // chat without a message.
  inbox.chats().list.set(QList<TeamChatModel>{
      chat(me, 1, nullptr, false, "Dana Ortiz", "Standup in 5 — bring the release notes", 3, "2026-01-15T11:55:00.000Z"),
      chat(me, 2, "Support team", true, "Eli Brooks", "Ticket 4411 is back with the customer", 0, "2026-01-15T10:20:00.000Z"),
      chat(me, 3, "Launch crew", true, "Farah Nguyen", "Photo", 12, "2026-01-14T17:05:00.000Z"),
      chat(me, 4, nullptr, false, "Gabriel Moreau", nullptr, 0, nullptr)});
  settle();
  stop("inbox_chats");
  if (InboxScreen* chats = shownInbox(InboxSection::chats)) {
    chats->appBar()->openSearch();
    // Among the sample names just "Support team" contains this text.
    chats->appBar()->searchField()->setText(QStringLiteral("team"));
    settle();
    stop("inbox_chats_search");
    chats->appBar()->closeSearch();
  }
  // An empty list is still a loaded one. The search was closed first, so the stop shows a tab
  // without chats and not a search without results.
  inbox.chats().list.set(QList<TeamChatModel>{});
  settle();
  stop("inbox_chats_empty");

  nav->openTab(tabs::messages);
  settle();
  Toast::hide();
  stop("inbox_messages_empty");
  // Includes a contact with an empty name, a name and a text too long for a short row, and a
  // two-digit unread count.
  inbox.setConversationsForTesting({
      sms(me, 1, "Morgan Ellis", "+15125550181", "Can we move the delivery to Thursday morning?", 2,
          "2026-01-15T11:48:00.000Z"),
      sms(me, 2, "", "+15125550164", "Your appointment is confirmed for 3:30 PM.", 1, "2026-01-15T10:05:00.000Z"),
      sms(me, 3, "Priya Raman", "+15125550127", "Thanks, got the invoice.", 0, "2026-01-14T16:40:00.000Z"),
      sms(me, 4, "Harbor Dental Front Desk and Billing Office", "+15125550110",
          "Please call us back about the balance on your account at your earliest convenience.", 0,
          "2026-01-13T09:15:00.000Z"),
      sms(me, 5, "Tomasz Kowalczyk", "+15125550152", "Photo", 14, "2026-01-12T18:22:00.000Z"),
      sms(me, 6, "Lena Fischer", "+15125550133", "See you then!", 0, "2026-01-09T08:00:00.000Z")});
  settle();
  stop("inbox_messages");
  if (InboxScreen* messages = shownInbox(InboxSection::messages)) {
    messages->appBar()->openSearch();
    messages->appBar()->searchField()->setText(QStringLiteral("morgan"));
    settle();
    stop("inbox_messages_search");
    messages->appBar()->closeSearch();
  }
  SmsSenderEligibility blocked;
  blocked.eligible = false;
  blocked.reason = QStringLiteral("This line is not registered for business texting yet.");
  // Ties the blocked state to the line in use; with no line selected the field keeps its default.
  if (const auto line = inbox.selectedDid()) blocked.didId = line->id;
  inbox.senderEligibility.set(blocked);
  settle();
  stop("inbox_messages_blocked");
  nav->openTab(0);
  settle();
  // Done last, after the final settle, so screens still redrawing can ask who is signed in.
  setActiveUserProvider(nullptr);
}

}  // namespace tolvane::test
