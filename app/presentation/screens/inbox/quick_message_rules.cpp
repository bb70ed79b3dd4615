/*
 * Decides what typed text means for a new message: which contacts to list, which one it identifies
 * and whether it can be sent. The functions hold no state; matching and validation both build on
 * completeQuickNumber(), so the list and the error message judge the same number.
 */
#include "presentation/screens/inbox/quick_message_rules.h"

#include "core/locales/translate.h"
#include "models/contact_phone_utils.h"

namespace tolvane {
namespace {

// Two numbers are the same only when they have digits: a stored number without any ("unknown", "") would
// otherwise equal every name typed and the emptied field.
bool sameNumber(const QString& stored, const QString& typed) {
  return !normalizedPhoneDigits(stored).isEmpty() && phoneNumberMatches(stored, typed);
}

}  // namespace

// With a full code of 1, "555 0100" becomes "+15550100", while "+44 20" keeps its own code as
// "+4420".
QString completeQuickNumber(const QString& text, const Country& country) {
  const QString c = cleanPhoneNumber(text.trimmed());
  if (c.isEmpty()) return {};
  if (c.startsWith(u'+')) return c;
  return u'+' + country.fullCountryCode() + c;
}

QuickMessageMatch matchQuickMessage(const QList<ContactModel>& contacts, const QString& text, const Country& country) {
  QuickMessageMatch match;
  const QString q = text.trimmed();
  const QString complete = completeQuickNumber(q, country);
  if (q.isEmpty()) {
    match.shown = contacts;
  } else {
    const QString name = q.toLower();
    for (const ContactModel& contact : contacts) {
      const QString& phone = contact.phoneNumber;
      // Without the test for an empty complete number, a typed name would match every contact,
      // since contains() is true for an empty string. Names match anywhere and in any case: "ann"
      // finds "Joanna".
      if (phone.contains(q) || (!complete.isEmpty() && (phone.contains(complete) || sameNumber(phone, complete))) ||
          contact.name.toLower().contains(name))
        match.shown << contact;
    }
  }
  // The first listed contact with the typed number wins; a match on the name alone selects nobody.
  for (const ContactModel& contact : match.shown) {
    if (sameNumber(contact.phoneNumber, q) || (!complete.isEmpty() && sameNumber(contact.phoneNumber, complete))) {
      match.selected = contact;
      break;
    }
  }
  match.canSend = match.selected.has_value() || isValidPhoneNumber(complete);
  return match;
}

std::optional<QString> quickMessageError(const QString& text, const Country& country, bool contactSelected) {
  if (contactSelected) return std::nullopt;
  const QString complete = completeQuickNumber(text, country);
  if (complete.isEmpty()) return translate(QStringLiteral("Please enter a phone number"));
  if (!isValidPhoneNumber(complete)) return translate(QStringLiteral("Please enter a valid phone number"));
  return std::nullopt;
}

Country defaultQuickMessageCountry() {
  if (const Country* us = countryByCode(QStringLiteral("US"))) return *us;
  return countries().value(0);
}

}  // namespace tolvane
