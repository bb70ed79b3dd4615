/*
 * Pure text helpers for connected-line identity, without state: one cuts a header value down to
 * its address, the other compares two user parts by their digits.
 */
#include "varrow/rtc_session/connected_line.h"

#include "varrow/utils/text_utils.h"

#include <QRegularExpression>
#include <QString>

namespace varrow::connected_line {

namespace {

// Drops everything but ASCII digits, so "+1 555-0100" becomes "15550100".
std::string digitsOf(std::string_view text) {
  std::string digits;
  for (const char c : text)
    if (c >= '0' && c <= '9') digits.push_back(c);
  return digits;
}

}  // namespace

std::string nameAddrBeforePartyParams(std::string_view value) {
  const std::string_view text = trimWhitespace(value);
  const auto open = text.find('<');
  const auto close = text.find('>');
  if (open != std::string_view::npos && close != std::string_view::npos && open < close)
    return std::string(trimWhitespace(text.substr(0, close + 1)));
  // Without angle brackets only these three parameters mark the end, so
  // "sip:1@x;user=phone;party=called" keeps "user=phone".
  static const QRegularExpression partyParam(QStringLiteral(R"(;\s*(party|privacy|screen)\s*=)"),
                                             QRegularExpression::CaseInsensitiveOption);
  const QString qtext = QString::fromUtf8(text.data(), qsizetype(text.size()));
  const QRegularExpressionMatch match = partyParam.match(qtext);
  if (!match.hasMatch()) return std::string(text);
  return std::string(trimWhitespace(qtext.left(match.capturedStart()).toStdString()));
}

bool echoesOwnNumber(std::string_view ownUser, std::string_view newUser) {
  const std::string own = digitsOf(ownUser);
  const std::string added = digitsOf(newUser);
  if (own.empty() || added.empty()) return false;
  if (own == added) return true;
  // The length limit keeps short extensions from matching by chance: "100" is not taken for the
  // end of "15550100", but "5550100" is.
  if (own.size() < 7 || added.size() < 7) return false;
  return own.ends_with(added) || added.ends_with(own);
}

}  // namespace varrow::connected_line
