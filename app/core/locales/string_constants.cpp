/*
 * Gives each text a method that looks up its key in the English table and fills in its parameters.
 * Some keys are identifiers, such as "faxPageOf", whose wording lives only in the table; others
 * are the English sentence itself. Since a failed lookup returns the key, a sentence still reads
 * properly without an entry, while an identifier would appear on screen as it is.
 */
#include "core/locales/string_constants.h"

#include "core/locales/translate.h"

namespace tolvane {
namespace {

// Keys are decoded as UTF-8 because some hold characters beyond ASCII, such as the "·" in the
// queue text.
QString tr(const char* key) { return translate(QString::fromUtf8(key)); }
QString tr(const char* key, const TranslationParams& params) { return translate(QString::fromUtf8(key), params); }
// Plain digits without grouping: 1200 becomes "1200".
QString num(int n) { return QString::number(n); }

}  // namespace

// The lookup is case-sensitive, so "join" and "Join" would be different keys.
QString StringConstants::join() const { return tr("join"); }
QString StringConstants::call() const { return tr("Call"); }
QString StringConstants::cancel() const { return tr("Cancel"); }
QString StringConstants::add() const { return tr("Add"); }
QString StringConstants::name() const { return tr("Name"); }
QString StringConstants::fileTooLargeToSend() const { return tr("File is too large to send."); }
QString StringConstants::outgoingCallsOnly() const { return tr("outgoingCallsOnly"); }

// The name in the braces must match the word after "@" in the text, here "label"; otherwise the
// placeholder stays visible. The sentence is also the key, so rewording it here means changing its
// table entry too.
QString StringConstants::dialingFrom(const QString& label) const { return tr("Dialing from @label", {{"label", label}}); }
QString StringConstants::receivingOnQueue(const QString& queueName) const {
  return tr("Receiving on @name", {{"name", queueName}});
}
// Both values are filled in one pass, so a queue whose name contains "@account" is shown as it is
// named.
QString StringConstants::receivingOnQueueOnAccount(const QString& queue, const QString& account) const {
  return tr("Receiving on @queue · @account", {{"queue", queue}, {"account", account}});
}
QString StringConstants::incomingCallOnAccount(const QString& account) const {
  return tr("Incoming call on @account", {{"account", account}});
}
QString StringConstants::incomingCallOnOtherLine(const QString& account) const {
  return tr("Incoming call on @account (other line)", {{"account", account}});
}
QString StringConstants::reportMessageConfirm(const QString& sender) const {
  return tr("Report this message from @name?", {{"name", sender}});
}
QString StringConstants::reportMessageBody(const QString& sender) const {
  return tr("The message from @name has been reported. Our team will investigate and take action within 24 hours.",
            {{"name", sender}});
}
QString StringConstants::reportUserConfirm(const QString& user) const { return tr("Report @name?", {{"name", user}}); }
QString StringConstants::reportUserBody(const QString& user) const {
  return tr("@name has been reported. Our team will investigate and take action within 24 hours.", {{"name", user}});
}
// The names arrive already joined into one text; no separator is added here.
QString StringConstants::membersUnavailableMessage(const QString& joinedNames) const {
  return tr("membersUnavailableMessage", {{"names", joinedNames}});
}
// The placeholder is called "name" whatever the C++ argument is called, so renaming the argument
// does not affect the text.
QString StringConstants::receivedBy(const QString& person) const { return tr("receivedBy", {{"name", person}}); }
QString StringConstants::faxPageOf(int current, int total) const {
  return tr("faxPageOf", {{"current", num(current)}, {"total", num(total)}});
}
QString StringConstants::faxVia(const QString& number) const { return tr("faxVia", {{"number", number}}); }
QString StringConstants::faxSentBy(const QString& sender) const { return tr("faxSentBy", {{"name", sender}}); }
// The finished sentence is the key: "faxes" looks up "No faxes found, check back later." Items
// without an entry of their own still show that sentence unchanged. No placeholder is filled, so
// an "@" in `items` has no special meaning.
QString StringConstants::noItemsFoundCheckBackLater(const QString& items) const {
  return translate(QStringLiteral("No ") + items + QStringLiteral(" found, check back later."));
}
// The quotation marks belong to the key; only the query between them changes.
QString StringConstants::noSearchResultsFor(const QString& query) const {
  return tr("No results for \"@query\". Try a different search.", {{"query", query}});
}
// The same key serves every count, 1 included; no singular form is chosen here.
QString StringConstants::pastMeetingsCount(int count) const { return tr("pastMeetingsCount", {{"count", num(count)}}); }
QString StringConstants::pastMeetingsShowing(int shown, int total) const {
  return tr("pastMeetingsShowing", {{"shown", num(shown)}, {"total", num(total)}});
}
QString StringConstants::pastSearchMatches(int count) const { return tr("pastSearchMatches", {{"count", num(count)}}); }
// This form does not switch to the singular by itself: the caller picks preferenceAddressCount()
// for one address. The people texts below are paired in the same way.
QString StringConstants::preferenceAddressesCount(int count) const {
  return tr("preferenceAddressesCount", {{"count", num(count)}});
}
// The singular has its own key but still passes a count of 1, so its text may use "@count" like
// the plural.
QString StringConstants::preferenceAddressCount() const { return tr("preferenceAddressCount", {{"count", num(1)}}); }
QString StringConstants::preferencePeopleCount(int count) const {
  return tr("preferencePeopleCount", {{"count", num(count)}});
}
QString StringConstants::preferencePersonCount() const { return tr("preferencePersonCount", {{"count", num(1)}}); }

}  // namespace tolvane
