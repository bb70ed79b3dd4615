/*
 * Turns a contact into the short texts of its chip. A real name is cut to ten characters; a
 * missing or number-like name gives way to the last four characters of the dialable number.
 */
#include "presentation/screens/dialer/recent_contact_label.h"

namespace tolvane {

namespace {

// Digits, blanks, dots, dashes, parentheses and plus signs only: a number typed into the name.
bool looksLikeNumber(const QString& name) {
  for (QChar c : name)
    if (!c.isDigit() && !c.isSpace() && !QStringLiteral(".-()+").contains(c)) return false;
  return true;
}

}  // namespace

QString recentContactChipLabel(const ContactModel& contact) {
  const QString name = contact.name.trimmed();
  if (!name.isEmpty() && !looksLikeNumber(name)) return name.size() <= 10 ? name : name.left(10) + QChar(0x2026);
  // "+1 (555) 010-2345" becomes "+15550102345" and shows as "…2345"; four characters or fewer show
  // whole, and a number with nothing dialable shows a dash.
  QString dialable;
  for (QChar c : contact.phoneNumber)
    if (c.isDigit() || c == QLatin1Char('+')) dialable += c;
  if (dialable.isEmpty()) return QStringLiteral("—");
  return dialable.size() > 4 ? QChar(0x2026) + dialable.right(4) : dialable;
}

QString recentContactAvatarName(const ContactModel& contact) {
  const QString name = contact.name.trimmed();
  return name.isEmpty() ? contact.phoneNumber : name;
}

}  // namespace tolvane
