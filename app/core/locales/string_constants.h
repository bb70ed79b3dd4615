#pragma once

// Texts built in more than one place, among them every text with parameters. Stateless: make one wherever
// a text is needed.

#include <QString>

namespace tolvane {

class StringConstants {
 public:
  QString join() const;
  QString call() const;
  QString cancel() const;
  QString add() const;
  QString name() const;
  QString fileTooLargeToSend() const;
  QString outgoingCallsOnly() const;

  QString dialingFrom(const QString& label) const;
  QString receivingOnQueue(const QString& queueName) const;
  QString receivingOnQueueOnAccount(const QString& queue, const QString& account) const;
  QString incomingCallOnAccount(const QString& account) const;
  QString incomingCallOnOtherLine(const QString& account) const;
  QString reportMessageConfirm(const QString& sender) const;
  QString reportMessageBody(const QString& sender) const;
  QString reportUserConfirm(const QString& user) const;
  QString reportUserBody(const QString& user) const;
  QString membersUnavailableMessage(const QString& joinedNames) const;
  QString receivedBy(const QString& person) const;
  QString faxPageOf(int current, int total) const;
  QString faxVia(const QString& number) const;
  QString faxSentBy(const QString& sender) const;
  // "No <items> found, check back later." with the word joined in before the lookup.
  QString noItemsFoundCheckBackLater(const QString& items) const;
  QString noSearchResultsFor(const QString& query) const;
  QString pastMeetingsCount(int count) const;
  QString pastMeetingsShowing(int shown, int total) const;
  QString pastSearchMatches(int count) const;
  QString preferenceAddressesCount(int count) const;
  QString preferenceAddressCount() const;
  QString preferencePeopleCount(int count) const;
  QString preferencePersonCount() const;
};

}  // namespace tolvane
