/*
 * Decides which tabs a role gets and what the bar shows for each, keyed by the tab numbers the
 * header defines. Neither function keeps state: the permission test is passed in and called on the
 * spot.
 */
#include "presentation/screens/nav/nav_tabs.h"

#include "core/locales/translate.h"

namespace tolvane {

// The order of the appends is the order of the result. A role with only "sms.read" gets 0, 2, 4,
// so a position in the list is not a tab number.
QList<int> visibleTabsFor(const std::function<bool(const QString& permission)>& hasPermission) {
  QList<int> result{tabs::home};
  if (hasPermission(QStringLiteral("teamchat.read"))) result << tabs::chats;
  if (hasPermission(QStringLiteral("sms.read"))) result << tabs::messages;
  if (hasPermission(QStringLiteral("contact.read"))) result << tabs::contacts;
  result << tabs::dialer;
  return result;
}

NavTabLook navTabLook(int tab) {
  switch (tab) {
    case tabs::home:
      return {translate(QStringLiteral("home")), QStringLiteral("home"), QStringLiteral("home_")};
    case tabs::chats:
      return {translate(QStringLiteral("chats")), QStringLiteral("chat"), QStringLiteral("chats_")};
    case tabs::messages:
      return {translate(QStringLiteral("messages")), QStringLiteral("sms"), QStringLiteral("messages_")};
    case tabs::contacts:
      return {translate(QStringLiteral("contacts")), QStringLiteral("contacts"), QStringLiteral("contacts_")};
    default:
      // Not a translation key: the word is the same in every language the service ships.
      return {QStringLiteral("Dialer"), QStringLiteral("dialpad"), QStringLiteral("dialer_")};
  }
}

}  // namespace tolvane
