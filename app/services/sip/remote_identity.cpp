/*
 * Turns what a call offers about its far end into a number and a name to show. The name search
 * runs from the remote identity through the INVITE's parsed From fields to its raw text, and the
 * first useful name wins. Each candidate is judged by the same test, so a phone number standing in
 * a name field does not hide a real name further down.
 */
#include "services/sip/remote_identity.h"

#include "models/contact_phone_utils.h"

#include <QRegularExpression>

namespace tolvane {

// "+1 (555) 010" becomes "+1555010", while "anonymous" becomes the empty text. A "+" is kept
// wherever it stands.
QString remoteNumberOf(const QString& identityUser) {
  QString out;
  for (const QChar c : identityUser)
    if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+')) out += c;
  return out;
}

bool isUsefulFromDisplay(const std::optional<QString>& name) {
  return ContactPhoneUtils::isUsableDisplayName(name) && !ContactPhoneUtils::looksLikePhoneNumber(name);
}

// A bare address with neither quotes nor "<" gives no name, so "sip:100@host" is never shown as
// one.
std::optional<QString> sipDisplayNameFromHeaderValue(const QString& value) {
  static const QRegularExpression quoted(QStringLiteral("^\"([^\"]+)\""));
  static const QRegularExpression beforeAngle(QStringLiteral("^([^<]+)<"));
  const QString text = value.trimmed();
  if (const auto m = quoted.match(text); m.hasMatch()) {
    const QString name = m.captured(1).trimmed();
    if (!name.isEmpty()) return name;
  }
  if (const auto m = beforeAngle.match(text); m.hasMatch()) {
    const QString name = m.captured(1).trimmed();
    if (!name.isEmpty()) return name;
  }
  return std::nullopt;
}

std::optional<QString> remoteNameOf(const RemoteIdentitySources& s) {
  const QString identityName = s.identityDisplayName.trimmed();
  if (isUsefulFromDisplay(identityName)) return identityName;
  if (s.inviteFromDisplayName) {
    const QString name = s.inviteFromDisplayName->trimmed();
    if (isUsefulFromDisplay(name)) return name;
  }
  if (s.inviteFromHeader && !s.inviteFromHeader->trimmed().isEmpty()) {
    const std::optional<QString> name = sipDisplayNameFromHeaderValue(*s.inviteFromHeader);
    if (isUsefulFromDisplay(name)) return name;
  }
  // The last source is the message text itself: multiline matching lets "^" find the header on any
  // line, in any letter case, and only a quoted name counts.
  if (s.inviteRawText) {
    static const QRegularExpression fromLine(QStringLiteral("^from:\\s*\"([^\"]*)\""),
                                             QRegularExpression::CaseInsensitiveOption |
                                                 QRegularExpression::MultilineOption);
    const auto m = fromLine.match(*s.inviteRawText);
    if (m.hasMatch()) {
      const QString name = m.captured(1).trimmed();
      if (isUsefulFromDisplay(name)) return name;
    }
  }
  // No source held a useful name, so an identity name that failed the test, such as a plain
  // number, is still better than none.
  if (identityName.isEmpty()) return std::nullopt;
  return identityName;
}

}  // namespace tolvane
