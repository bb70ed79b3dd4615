#pragma once

// The inbox's "send to a number" flow, owned by InboxController and reached as `composer()`: whether the
// chosen line may send now, and a text started to a typed number, which finds or creates the number's
// contact and its conversation on the line before the contact's page opens with the composer focused. The
// line, its eligibility, the contacts and the loaded conversations stay the owner's, read from it at each
// step; a reply that comes after the account changed opens nothing.

#include "models/contact_model.h"
#include "models/did_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace tolvane {

class InboxController;

class InboxNumberComposer : public QObject {
  Q_OBJECT
 public:
  explicit InboxNumberComposer(InboxController& owner);

  // Without sms.send, or while the chosen line's eligibility says no.
  bool isBlocked() const;
  // The words the toast and the header give for a block; none when sending is allowed.
  std::optional<QString> blockedReason() const;
  // Opens the line's conversation with the number, creating the contact and the conversation when needed; a
  // contact passed in is used only when its number is the one typed.
  QCoro::Task<> start(QString number, std::optional<ContactModel> contact = std::nullopt);

 private:
  QCoro::Task<std::optional<ContactModel>> findOrCreateContact(QString number, DidModel line);
  QCoro::Task<> openOrCreateConversation(ContactModel contact, DidModel line);

  InboxController& owner_;
};

}  // namespace tolvane
