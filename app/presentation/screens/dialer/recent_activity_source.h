#pragma once

// Where the dialer's recent activity comes from: the newest call records, SMS conversations, team chats,
// voicemails and fax conversations of the signed-in user, fetched together.

#include "models/cdr_model.h"
#include "models/fax_conversation_model.h"
#include "models/sms_model.h"
#include "models/team_chat_model.h"
#include "models/user_model.h"
#include "models/voicemail_model.h"

#include <QCoro/QCoroTask>

namespace tolvane {

struct RecentActivityFetch {
  QList<CdrModel> calls;
  QList<SmsModel> sms;
  QList<TeamChatModel> teamChats;
  QList<VoicemailModel> voicemails;
  QList<FaxConversation> faxes;
};

class RecentActivitySource {
 public:
  virtual ~RecentActivitySource() = default;
  // Throws when a source other than the faxes fails; a fax failure gives no faxes.
  virtual QCoro::Task<RecentActivityFetch> fetch(UserModel user) = 0;
};

}  // namespace tolvane
