#pragma once

// The activity lists of an account (SMS conversations, team chats, voicemails, call records), the
// voicemails and call records of one number, and marking a voicemail read. Every list is behind its role
// permission: a request the role does not permit is not sent, and a successful empty reply comes back. A
// failed activity list gives the same failure again, unsent, until its back-off delay has passed.

#include "models/base_response_model.h"
#include "models/cdr_model.h"
#include "models/sms_model.h"
#include "models/team_chat_model.h"
#include "models/user_model.h"
#include "models/voicemail_model.h"
#include "services/load_backoff.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <optional>

namespace tolvane {

class InboxService {
 public:
  static InboxService& instance();

  // `account`: another signed-in account to act for (its role, organisation and token); none for the
  // active one. Only conversations with a last message (and team chats that are groups) are kept.
  QCoro::Task<BaseResponseModel<QList<SmsModel>>> getSms(std::optional<UserModel> account = std::nullopt,
                                                         int limit = 50);
  QCoro::Task<BaseResponseModel<QList<TeamChatModel>>> getTeamChats(std::optional<UserModel> account = std::nullopt,
                                                                    int limit = 50);
  QCoro::Task<BaseResponseModel<QList<VoicemailModel>>> getVoicemails(int limit = 50);
  // The user's own records; the unfiltered list only when the filtered request met a server error.
  QCoro::Task<BaseResponseModel<QList<CdrModel>>> getCdrs(int limit = 50);
  QCoro::Task<BaseResponseModel<QList<VoicemailModel>>> getVoicemailsByPhoneNumber(QString phoneNumber);
  // One request per written form of the number, merged by record id: at most 50, newest first.
  QCoro::Task<BaseResponseModel<QList<CdrModel>>> getCdrsByPhoneNumber(QString phoneNumber);
  QCoro::Task<bool> markVoicemailRead(qint64 voicemailId);
  // Every voicemail of the number read; whether the backend reported success. Errors reach the caller.
  QCoro::Task<bool> markAllVoicemailsRead(QString phoneNumber);
  // Sets the given flags of one call record; the updated record, or none when the reply holds no record or
  // no flag is given (then nothing is sent). Errors reach the caller.
  QCoro::Task<std::optional<CdrModel>> patchCdr(qint64 cdrId, std::optional<bool> starred, std::optional<bool> spam);
  // Asks the server to transcribe one media item (`force` after a failed transcription); the updated item.
  // Errors, with their HTTP status as code, reach the caller.
  QCoro::Task<VoicemailMedia> transcribeVoicemail(qint64 voicemailId, qint64 mediaId, bool force);

  // The forms under which the backend may have stored a number, in query order, without repeats.
  static QStringList cdrPhoneFilterVariants(const QString& phoneNumber);

 private:
  // Another account's conversation lists, which its every message asks for again (no debounce stands between
  // them): a list that account's backend lacks is not asked for again until its delay has passed. The active
  // account's lists are loaded debounced and one at a time, so they are simply asked for when wanted.
  LoadBackoff backoff_;
};

}  // namespace tolvane
