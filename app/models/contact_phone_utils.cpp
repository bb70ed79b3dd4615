/*
 * Reduces telephone text to comparable digits, turns it into a form for dialling or saving, and
 * searches contact and conversation lists by it. The list functions compare identity digits, so
 * "(415) 555-0100" and "+1 415 555 0100" count as one number. Dialling goes through
 * prepareDialNumber, which keeps short extensions bare and hands the rest to formattedPhoneNumber,
 * before validateForDial judges the result.
 */
#include "models/contact_phone_utils.h"

#include <QSet>

#include <algorithm>

#include "models/contact_model.h"
#include "models/sms_model.h"

namespace tolvane {
namespace {

// Only 0 to 9 count; QChar::isDigit would also accept the digits of other scripts.
bool isAsciiDigit(QChar c) {
  return c >= u'0' && c <= u'9';
}

QString digitsOnly(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    if (isAsciiDigit(c)) out.append(c);
  }
  return out;
}

// Empty text needs its own test, since the loop alone would let it pass.
bool allDigits(const QString& text) {
  if (text.isEmpty()) return false;
  for (QChar c : text) {
    if (!isAsciiDigit(c)) return false;
  }
  return true;
}

// Ten digits, the first 2 to 9.
bool isNanp10(const QString& text) {
  return text.size() == 10 && allDigits(text) && text[0] >= u'2';
}

// Expects text already reduced to digits. The loop looks for one digit other than 0: "100" passes,
// "000" does not.
bool isValidExtensionDigits(const QString& digits) {
  if (digits.size() < 3 || digits.size() > 5) return false;
  for (QChar c : digits) {
    if (c != u'0') return true;
  }
  return false;
}

PhoneValidation failure(ContactPhoneValidationError error) {
  return {error, std::nullopt};
}
PhoneValidation success(const QString& number) {
  return {std::nullopt, number};
}

}  // namespace

QString normalizedPhoneDigits(const QString& text) {
  QString digits = digitsOnly(text);
  if (isNanp10(digits)) digits.prepend(u'1');
  return digits;
}

bool phoneNumberMatches(const QString& a, const QString& b) {
  return normalizedPhoneDigits(a) == normalizedPhoneDigits(b);
}

QString cleanPhoneNumber(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    if (isAsciiDigit(c) || c == u'+') out.append(c);
  }
  return out;
}

QString formattedPhoneNumber(const QString& text) {
  const QString c = cleanPhoneNumber(text);
  if (c.isEmpty()) return {};
  if (c.startsWith(u'+')) return c;
  const QString d = QString(c).remove(u'+');
  if (isNanp10(d)) return QStringLiteral("+1") + d;
  if (d.startsWith(u'1') && d.size() == 11) return QStringLiteral("+") + d;
  // What is left is taken to begin with its country code: "442071234567" becomes "+442071234567".
  return QStringLiteral("+") + c;
}

bool isValidPhoneNumber(const QString& text) {
  if (text.trimmed().isEmpty()) return false;
  const QString c = cleanPhoneNumber(text);
  // A leading 1 is held to 11 digits, with or without "+". "+1415555010" has 10 and fails here,
  // although the wider range of 8 to 15 below would accept it.
  if (c.startsWith(QLatin1String("+1")) || c.startsWith(u'1')) {
    const QString d = QString(c).remove(u'+');
    return d.size() == 11 && d.startsWith(u'1');
  }
  if (c.startsWith(u'+')) {
    const qsizetype rest = c.size() - 1;
    return rest >= 8 && rest <= 15;
  }
  return isNanp10(c);
}

bool ContactPhoneUtils::isUsableDisplayName(const std::optional<QString>& name) {
  if (!name) return false;
  const QString t = name->trimmed();
  if (t.isEmpty()) return false;
  const QString lower = t.toLower();
  return lower != QLatin1String("null") && lower != QLatin1String("undefined") && lower != QLatin1String("unknown");
}

bool ContactPhoneUtils::looksLikePhoneNumber(const std::optional<QString>& text) {
  if (!text) return false;
  const QString t = text->trimmed();
  if (t.isEmpty()) return false;
  qsizetype digits = 0;
  qsizetype rest = 0;
  for (QChar c : t) {
    if (isAsciiDigit(c)) ++digits;
    const bool separator = c.isSpace() || c == u'-' || c == u'(' || c == u')' || c == u'+' || c == u'.';
    if (!separator) ++rest;
  }
  // rest counts the digits too, so this asks for about four fifths digits, rounded down. Eight
  // digits with three letters give 44 / 5 = 8 and pass; with four letters 48 / 5 = 9 and they
  // fail.
  return digits > 6 && digits >= (4 * rest) / 5;
}

// Unusable candidates are skipped. One that is merely a number is remembered, the first of them
// only, and returned when no better one follows; the number itself comes last. Every result is
// trimmed.
std::optional<QString> ContactPhoneUtils::preferHumanDisplayName(const QList<std::optional<QString>>& candidates,
                                                                 const std::optional<QString>& number) {
  std::optional<QString> fallback;
  const bool noNumber = !number || number->isEmpty();
  for (const auto& candidate : candidates) {
    if (!isUsableDisplayName(candidate)) continue;
    const QString t = candidate->trimmed();
    if ((noNumber || !phoneNumberMatches(t, *number)) && !looksLikePhoneNumber(t)) return t;
    if (!fallback) fallback = t;
  }
  if (fallback) return fallback;
  if (number && isUsableDisplayName(number)) return number->trimmed();
  return std::nullopt;
}

bool ContactPhoneUtils::isInternalExtension(const QString& text) {
  return isValidExtensionDigits(digitsOnly(text));
}

QString ContactPhoneUtils::prepareDialNumber(const QString& text) {
  QString s;
  s.reserve(text.size());
  for (QChar c : text) {
    if (isAsciiDigit(c) || c == u'+' || c == u'*' || c == u'#') s.append(c);
  }
  if (s.isEmpty()) return {};
  const QString d = digitsOnly(s);
  if (isValidExtensionDigits(d)) {
    if (s == d) return s;
    // validateForSave returns the extension "204" as "+204"; this turns it back into "204".
    if (s == QStringLiteral("+") + d) return d;
  }
  return formattedPhoneNumber(s);
}

PhoneValidation ContactPhoneUtils::validateForDial(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return failure(ContactPhoneValidationError::empty);
  const QString p = prepareDialNumber(t);
  if (p.isEmpty()) return failure(ContactPhoneValidationError::empty);
  // prepareDialNumber gives bare digits only for an extension; its other non-empty results start
  // with "+".
  if (allDigits(p) && isInternalExtension(p)) return success(p);
  if (isValidPhoneNumber(p)) return success(p);
  return failure(ContactPhoneValidationError::invalidFormat);
}

// Looser than validateForDial: "+1415" is accepted here although it is too short to dial. Only one
// leading "+" is taken off, so a second one fails the digit test.
PhoneValidation ContactPhoneUtils::validateForSave(const QString& text) {
  const QString s = cleanPhoneNumber(text);
  if (s.isEmpty()) return failure(ContactPhoneValidationError::empty);
  // E.164 shape: optional "+", a first digit 1 to 9, at most 15 digits in all.
  const QString d = s.startsWith(u'+') ? s.mid(1) : s;
  if (d.size() < 2 || d.size() > 15 || !allDigits(d) || d[0] == u'0') {
    return failure(ContactPhoneValidationError::invalidFormat);
  }
  return success(formattedPhoneNumber(s));
}

QString ContactPhoneUtils::stripRedundantNationalCountryPrefix(const QString& number, const QString& dialCode,
                                                               int maxLength, int minLength) {
  const QString d = digitsOnly(number);
  if (d.isEmpty() || dialCode.isEmpty()) return d;
  if (dialCode == QLatin1String("1")) return stripRedundantNanpLeadingOne(d);
  if (!d.startsWith(dialCode) || dialCode.size() >= d.size()) return d;
  const QString rest = d.mid(dialCode.size());
  // The prefix goes only if a full national number remains. With dial code "33" and length 9,
  // "33612345678" becomes "612345678", while "331234567" would leave 7 digits and stays whole.
  if (rest.size() >= minLength && rest.size() <= maxLength) return rest;
  return d;
}

QString ContactPhoneUtils::stripRedundantNanpLeadingOne(const QString& number) {
  const QString d = digitsOnly(number);
  // "14155550100" loses its 1; "11234567890" keeps it, because the rest does not start with 2 to
  // 9.
  if (d.size() == 11 && d.startsWith(u'1') && isNanp10(d.mid(1))) return d.mid(1);
  return d;
}

// The list is taken by value, so the caller's own stays unchanged. A replaced entry keeps its
// position. The number is tried when the id is unknown too, which lets a saved contact take the
// place of its unsaved entry.
QList<ContactModel> ContactPhoneUtils::withContact(QList<ContactModel> list, const ContactModel& contact) {
  auto found = list.end();
  if (contact.id > 0)
    found = std::find_if(list.begin(), list.end(), [&](const ContactModel& c) { return c.id == contact.id; });
  if (found == list.end())
    found = std::find_if(list.begin(), list.end(),
                         [&](const ContactModel& c) { return phoneNumberMatches(c.phoneNumber, contact.phoneNumber); });
  if (found != list.end()) *found = contact;
  else list.prepend(contact);
  return list;
}

QList<ContactModel> ContactPhoneUtils::dedupeContacts(const QList<ContactModel>& contacts) {
  QList<ContactModel> out;
  out.reserve(contacts.size());
  QSet<QString> seen;
  seen.reserve(contacts.size());
  for (const auto& contact : contacts) {
    const QString key = normalizedPhoneDigits(contact.phoneNumber);
    // The first contact of a number wins and the order is kept. Numbers without digits share the
    // empty key.
    if (seen.contains(key)) continue;
    seen.insert(key);
    out.append(contact);
  }
  return out;
}

QHash<QString, ContactModel> ContactPhoneUtils::indexByPhone(const QList<ContactModel>& contacts) {
  QHash<QString, ContactModel> index;
  for (const auto& contact : contacts) {
    const QString key = normalizedPhoneDigits(contact.phoneNumber);
    // QHash::insert would overwrite, so the contains test keeps the first contact, the same one
    // findByPhone returns.
    if (!key.isEmpty() && !index.contains(key)) index.insert(key, contact);
  }
  return index;
}

std::optional<ContactModel> ContactPhoneUtils::findByPhone(const QList<ContactModel>& contacts, const QString& number) {
  const QString key = normalizedPhoneDigits(number);
  // Without this test, text with no digits would match the first contact that has none either.
  if (key.isEmpty()) return std::nullopt;
  for (const auto& contact : contacts) {
    if (normalizedPhoneDigits(contact.phoneNumber) == key) return contact;
  }
  return std::nullopt;
}

std::optional<SmsModel> ContactPhoneUtils::findSmsByPhone(const QList<SmsModel>& conversations, const QString& number) {
  const QString key = normalizedPhoneDigits(number);
  if (key.isEmpty()) return std::nullopt;
  for (const auto& conversation : conversations) {
    if (normalizedPhoneDigits(conversation.contactPhoneNumber()) == key) return conversation;
  }
  return std::nullopt;
}

}  // namespace tolvane
