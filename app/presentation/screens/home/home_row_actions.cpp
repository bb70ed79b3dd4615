/*
 * Turns a choice on a home row into work for the home controller, the inbox service, the dialer or
 * the neighbouring screens. The phone number ties these together: calls and voicemails are matched
 * by number, so one action can reach several records. Starred and spam share one path, told apart
 * by a pointer to the CdrModel member, and a number counts as flagged as soon as one loaded call
 * with it is. Flag changes reach the controller only after the service has answered, while
 * voicemail reads are shown first and sent afterwards.
 */
#include "presentation/screens/home/home_row_actions.h"

#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "models/contact_phone_utils.h"
#include "models/role_permissions.h"
#include "presentation/screens/home/home_controller.h"
#include "presentation/screens/home/home_ports.h"
#include "presentation/widgets/toast.h"
#include "services/messaging/inbox_service.h"

#include <QPointer>

namespace tolvane {

HomeRowActions::HomeRowActions(HomeController& home) : home_(home) {}


// The item is taken by value because the coroutine outlives the caller's reference once it
// suspends.
QCoro::Task<> HomeRowActions::openVoicemailProfile(InboxItemModel item) {
  const QString number = item.phoneNumber().trimmed();
  if (number.isEmpty()) co_return;
  openProfileFromInboxItem(item);
  // The profile opens before this test, so it appears even when there is nothing left to mark.
  // Without an unread voicemail of the number, no request is sent.
  const bool anyUnread = std::any_of(home_.sources().voicemails.cbegin(), home_.sources().voicemails.cend(), [&](const VoicemailModel& v) {
    return !v.read && phoneNumberMatches(v.phoneNumber, number);
  });
  if (!anyUnread) co_return;
  // Rows change before the request goes out, so the list doesn't wait for the network. If the
  // request throws, the error is logged and the local change stays.
  home_.applyVoicemailReadLocally(std::nullopt, number);
  try {
    co_await InboxService::instance().markAllVoicemailsRead(number);
  } catch (const std::exception& e) {
    logError(QStringLiteral("[Home] Failed to mark all voicemails read for ") + number,
             {.error = QString::fromUtf8(e.what()), .showStack = false});
  }
}

// The flag belongs to the number, not to the record: with three calls from one number and only the
// oldest starred, all three report true. A record without a number has nothing to match and
// answers with its own flag.
bool HomeRowActions::isNumberFlagged(const CdrModel& record, bool CdrModel::*flag) const {
  const QString number = record.phoneNumber.value_or(QString()).trimmed();
  if (number.isEmpty()) return record.*flag;
  return std::any_of(home_.sources().cdrs.cbegin(), home_.sources().cdrs.cend(), [&](const CdrModel& c) {
    return c.*flag && phoneNumberMatches(c.phoneNumber.value_or(QString()), number);
  });
}

bool HomeRowActions::isNumberStarred(const CdrModel& record) const { return isNumberFlagged(record, &CdrModel::isStarred); }
bool HomeRowActions::isNumberSpam(const CdrModel& record) const { return isNumberFlagged(record, &CdrModel::isSpam); }

QCoro::Task<> HomeRowActions::toggleCdrStarred(CdrModel record) { return toggleCdrFlag(std::move(record), true); }
QCoro::Task<> HomeRowActions::toggleCdrSpam(CdrModel record) { return toggleCdrFlag(std::move(record), false); }

// Setting and clearing are not symmetric. Setting patches only the given record, which is enough
// for isNumberFlagged to report the whole number. Clearing has to patch each flagged call of the
// number, since one left over would keep it flagged.
QCoro::Task<> HomeRowActions::toggleCdrFlag(CdrModel record, bool starredFlag) {
  // This object can be destroyed while a request is pending, so the pointer is tested after each
  // await before home_ is used again.
  QPointer<HomeRowActions> self(this);
  if (!record.id) co_return;
  bool CdrModel::*flag = starredFlag ? &CdrModel::isStarred : &CdrModel::isSpam;
  // Only the flag being toggled gets a value; the other is passed as nullopt.
  const auto patch = [starredFlag](qint64 id, bool value) {
    return starredFlag ? InboxService::instance().patchCdr(id, value, std::nullopt)
                       : InboxService::instance().patchCdr(id, std::nullopt, value);
  };
  try {
    if (!isNumberFlagged(record, flag)) {
      const auto updated = co_await patch(*record.id, true);
      if (!self || !updated) co_return;
      home_.applyPatchedCdrs({*updated});
      Toast::success(translate(starredFlag ? QStringLiteral("Contact starred") : QStringLiteral("Contact marked as spam")));
      co_return;
    }
    const QString number = record.phoneNumber.value_or(QString()).trimmed();
    // The matching calls are copied out first, so the loop below doesn't iterate over the
    // controller's list across its awaits.
    QList<CdrModel> targets;
    for (const CdrModel& c : home_.sources().cdrs)
      if (c.*flag && c.id && phoneNumberMatches(c.phoneNumber.value_or(QString()), number)) targets << c;
    // Falls back to the given record when no flagged call with an id matches, for example when the
    // record has no number and carries the flag itself.
    if (targets.isEmpty()) targets << record;
    QList<CdrModel> patched;
    for (const CdrModel& target : targets) {
      if (!target.id) continue;
      if (auto updated = co_await patch(*target.id, false)) patched << *updated;
      if (!self) co_return;
    }
    // Results are applied in one go after the loop. If the service returned no record, the rows
    // stay as they are and no success toast appears.
    if (patched.isEmpty()) co_return;
    home_.applyPatchedCdrs(patched);
    Toast::success(translate(starredFlag ? QStringLiteral("Contact removed from starred")
                                         : QStringLiteral("Contact removed from spam")));
  } catch (const std::exception& e) {
    logError(QString::fromLatin1(starredFlag ? "[Home] toggleCdrStarred failed" : "[Home] toggleCdrSpam failed"),
             {.error = QString::fromUtf8(e.what()), .showStack = false});
    Toast::error(translate(QStringLiteral("Something went wrong")), QString::fromUtf8(e.what()));
  }
}

void HomeRowActions::callFromInboxItem(const InboxItemModel& item) {
  const QString number = item.phoneNumber().trimmed();
  if (number.isEmpty()) return;
  // The stored number can differ from what is dialled, so the prepared form is tested for
  // emptiness as well.
  const QString dial = ContactPhoneUtils::prepareDialNumber(number);
  if (!dial.isEmpty() && HomeDialer::current().exists()) HomeDialer::current().dialNumber(dial);
}

void HomeRowActions::sendTextFromInboxItem(const InboxItemModel& item) {
  const QString number = item.phoneNumber().trimmed();
  if (!number.isEmpty()) HomeNeighbours::current().sendText(number);
}

// Saving a number that already has a cached contact is an update, otherwise a creation, and each
// needs its own permission.
bool HomeRowActions::canSaveContact(const InboxItemModel& item) const {
  const bool cached = HomeNeighbours::current().hasCachedContact(item.phoneNumber().trimmed());
  return userHasPermission(cached ? QStringLiteral("contact.update") : QStringLiteral("contact.create"));
}

void HomeRowActions::saveContactFromInboxItem(const InboxItemModel& item) {
  const QString number = item.phoneNumber().trimmed();
  if (number.isEmpty()) return;
  QString name = home_.displayNameOf(item).trimmed();
  // An empty name is passed on when the display name is just the number again, or when a contact
  // is already cached for it.
  if (name == number || HomeNeighbours::current().hasCachedContact(number)) name.clear();
  HomeNeighbours::current().saveContact(number, name);
}

void HomeRowActions::openProfileFromInboxItem(const InboxItemModel& item) {
  const QString number = item.phoneNumber().trimmed();
  if (number.isEmpty() || !HomeDialer::current().exists()) return;
  const QString name = home_.displayNameOf(item).trimmed();
  // The number stands in as the title when the row has no display name.
  HomeDialer::current().openContactProfile(name.isEmpty() ? number : name, number);
}

}  // namespace tolvane
