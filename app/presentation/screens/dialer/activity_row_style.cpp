/*
 * Derives a row's icon, colour, texts and key from its inbox item, keeping no state between calls.
 * `activityDetailLine` starts from the label that `activityRowStyle` picks; calls have an empty
 * label, so their line begins with the number or the date. A row that lacks the record for its
 * type still gets a style and a key.
 */
#include "presentation/screens/dialer/activity_row_style.h"

#include "core/locales/string_constants.h"
#include "core/locales/translate.h"
#include "core/utils/timezone_utils.h"
#include "presentation/theme/icons.h"

namespace tolvane {

namespace {

const QColor kGreen = QColor::fromRgba(0xFF34C85A);
const QColor kRed = QColor::fromRgba(0xFFFF5D5D);
const QColor kAmber = QColor::fromRgba(0xFFFFC107);
const QColor kPurple = QColor::fromRgba(0xFFA100FF);
const QColor kGrey = QColor::fromRgba(0xFF7A8194);

// The order of the tests matters. Both unanswered cases are taken first, so the later incoming
// test sees only answered calls. The last line takes answered outgoing calls, and also a call that
// is neither incoming nor outgoing.
ActivityRowStyle callStyle(const std::optional<CdrModel>& record) {
  if (!record) return {icons::phone, kGreen, {}};
  const bool answered = record->isAnswered();
  if (record->isIncoming() && !answered) return {icons::callMissed, kRed, {}};
  if (record->isOutgoing() && !answered) return {icons::callMade, kAmber, {}};
  if (record->isIncoming()) return {icons::callReceived, kGreen, {}};
  return {icons::callMade, kGreen, {}};
}

// The subtitle is shown as it is, while the fallback is a key that gets translated here, so
// callers pass it untranslated.
QString subtitleOr(const InboxItemModel& item, const QString& fallback) {
  const std::optional<QString> subtitle = item.subtitle();
  return subtitle && !subtitle->isEmpty() ? *subtitle : translate(fallback);
}

}  // namespace

ActivityRowStyle activityRowStyle(const InboxItemModel& item) {
  switch (item.type) {
    case InboxItemType::call:
      return callStyle(item.cdr);
    case InboxItemType::voicemail: {
      // A name made only of spaces trims to empty and gives the plain label, just as a missing
      // name does.
      const QString name = item.voicemail && item.voicemail->receivedByName ? item.voicemail->receivedByName->trimmed() : QString();
      return {icons::voicemail, kPurple, name.isEmpty() ? translate(QStringLiteral("Voicemail")) : StringConstants().receivedBy(name)};
    }
    case InboxItemType::chat:
      return {icons::chatBubble, kGrey, subtitleOr(item, QStringLiteral("No messages yet."))};
    case InboxItemType::message:
      return {icons::sms, kGrey, subtitleOr(item, QStringLiteral("No messages yet."))};
    case InboxItemType::fax:
      return {icons::fax, kGrey, subtitleOr(item, QStringLiteral("Fax"))};
  }
  return {};
}

QString activityDetailLine(const InboxItemModel& item, const QString& displayName) {
  QStringList parts;
  if (const QString label = activityRowStyle(item).label; !label.isEmpty()) parts << label;
  if (item.type == InboxItemType::call) {
    const QString number = item.phoneNumber();
    // The comparison is exact, so the same number written in another format than the name is still
    // added.
    if (!number.isEmpty() && number != displayName) parts << number;
  }
  // `date` is used only when there is no sort date. With neither, no date is added, and a call's
  // line can end up empty.
  const std::optional<DateTime> date = item.sortDate() ? item.sortDate() : item.date;
  if (date) parts << UserTimezoneDateTime::toUserDisplayDateTimeCompact(date->toQDateTime());
  return parts.join(QStringLiteral("  ·  "));
}

// The prefix keeps equal ids of different kinds apart. Call 7 at position 2 gives "cdr-7-2", and
// without an id the phone number takes the place of the 7. Call, voicemail and SMS keys include
// the position, so two rows with the same number still differ, but a key changes when its row
// moves. A chat or fax with its record uses the id alone, as in "chat-7", so its key survives a
// move, and two rows for one chat would share it.
QString activityRowKey(const InboxItemModel& item, int position) {
  const QString at = QString::number(position);
  switch (item.type) {
    case InboxItemType::call:
      return QStringLiteral("cdr-") + (item.cdr && item.cdr->id ? QString::number(*item.cdr->id) : item.phoneNumber()) + '-' + at;
    case InboxItemType::voicemail:
      return QStringLiteral("vm-") + (item.voicemail ? QString::number(item.voicemail->id) : item.phoneNumber()) + '-' + at;
    case InboxItemType::chat:
      return QStringLiteral("chat-") + (item.chat ? QString::number(item.chat->id) : at);
    case InboxItemType::message:
      return QStringLiteral("sms-") + (item.message ? QString::number(item.message->id) : item.phoneNumber()) + '-' + at;
    case InboxItemType::fax:
      return QStringLiteral("fax-") + (item.fax ? QString::number(item.fax->id) : at);
  }
  return at;
}

}  // namespace tolvane
