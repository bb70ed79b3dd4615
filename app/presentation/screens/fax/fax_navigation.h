#pragma once

// How fax conversations are opened: the thread page's argument, and the read mark every list that shows
// fax conversations hears when one is opened or read elsewhere.

#include "models/fax_conversation_model.h"
#include "models/fax_message_model.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

namespace tolvane {

struct FaxThreadArgs {
  qint64 chatId = 0;  // 0 or less: none
  QString name;       // shown before the conversation is loaded; may be empty
  QString phone;
  std::optional<qint64> didId;
  std::optional<FaxMessage> initialMessage;  // the fax just sent, shown at once

  // The argument itself, a chat id, or anything else as chat id 0.
  static FaxThreadArgs from(const QVariant& argument);
  QVariant toVariant() const { return QVariant::fromValue(*this); }
};

// The preview page's argument; `peer` and `createdAt` only name a saved file when the server does not.
struct FaxPreviewArgs {
  qint64 chatId = 0;
  qint64 messageId = 0;
  QString peer;
  std::optional<DateTime> createdAt;

  QVariant toVariant() const { return QVariant::fromValue(*this); }
};

namespace FaxNavigation {
// Tells the read listeners (the fax list, home, the dialer) that the conversation was read.
void notifyRead(qint64 chatId);
// A fax row of an activity list (home, the dialer's recent activity) was tapped: every list hears that the
// conversation was read, then its thread opens, titled `name` and `phone` until it has loaded.
void openFromActivity(const FaxConversation& conversation, const QString& name, const QString& phone);
}  // namespace FaxNavigation

}  // namespace tolvane

Q_DECLARE_METATYPE(tolvane::FaxThreadArgs)
Q_DECLARE_METATYPE(tolvane::FaxPreviewArgs)
