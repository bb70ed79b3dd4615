#pragma once

// How the whole application treats telephone numbers and the names shown for them. A number's identity is
// its digits, with "1" put in front of a ten-digit North American number; every comparison of numbers goes
// through `phoneNumberMatches`. All functions are pure.

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace tolvane {

struct ContactModel;
struct SmsModel;

// The identity digits: every character but 0-9 removed; ten digits whose first is 2-9 gain a leading "1".
QString normalizedPhoneDigits(const QString& text);
// Same identity digits. Two texts without digits match each other: test for emptiness first where that
// must not count as a match.
bool phoneNumberMatches(const QString& a, const QString& b);
// Everything but digits and "+" removed.
QString cleanPhoneNumber(const QString& text);
// The number in "+" form for sending and saving.
QString formattedPhoneNumber(const QString& text);
// A well-formed North American number or a "+" international number.
bool isValidPhoneNumber(const QString& text);

enum class ContactPhoneValidationError { empty, invalidFormat, invalidExtension };

// Exactly one of the two is set.
struct PhoneValidation {
  std::optional<ContactPhoneValidationError> error;
  std::optional<QString> number;
  bool operator==(const PhoneValidation&) const = default;
};

class ContactPhoneUtils {
 public:
  static bool isUsableDisplayName(const std::optional<QString>& name);
  static bool looksLikePhoneNumber(const std::optional<QString>& text);
  // The first candidate that reads like a person's name rather than the number itself.
  static std::optional<QString> preferHumanDisplayName(const QList<std::optional<QString>>& candidates,
                                                       const std::optional<QString>& number);

  // 3 to 5 digits once everything else is removed, and not all zeros.
  static bool isInternalExtension(const QString& text);
  static QString prepareDialNumber(const QString& text);
  // Gives an extension of 3 to 5 digits or a number in "+" form.
  static PhoneValidation validateForDial(const QString& text);
  static PhoneValidation validateForSave(const QString& text);

  // Digits only; the caller puts "+" and the dial code in front.
  static QString stripRedundantNationalCountryPrefix(const QString& number, const QString& dialCode, int maxLength,
                                                     int minLength);
  static QString stripRedundantNanpLeadingOne(const QString& number);

  static QList<ContactModel> dedupeContacts(const QList<ContactModel>& contacts);
  // `contact` in place of the entry with its id (ids above 0 only), else of the entry with its number; put
  // first when none matches.
  static QList<ContactModel> withContact(QList<ContactModel> list, const ContactModel& contact);
  // Identity digits to contact; the first contact of a key wins, contacts without digits are left out.
  static QHash<QString, ContactModel> indexByPhone(const QList<ContactModel>& contacts);
  static std::optional<ContactModel> findByPhone(const QList<ContactModel>& contacts, const QString& number);
  static std::optional<SmsModel> findSmsByPhone(const QList<SmsModel>& conversations, const QString& number);
};

}  // namespace tolvane
