/*
 * Starts five list requests, four on the inbox service and one on the fax service, and gathers
 * their answers into one RecentActivityFetch. It returns only after the last answer is in, so the
 * slowest request sets the duration.
 */
#include "presentation/screens/dialer/inbox_activity_source.h"

#include "core/exception/data_exception.h"
#include "services/fax/fax_service.h"
#include "services/messaging/inbox_service.h"

namespace tolvane {

QCoro::Task<RecentActivityFetch> InboxActivitySource::fetch(UserModel) {
  InboxService& inbox = InboxService::instance();
  // The requests run at once; the awaits only collect them.
  QCoro::Task<BaseResponseModel<QList<CdrModel>>> calls = inbox.getCdrs(kLimit);
  QCoro::Task<BaseResponseModel<QList<SmsModel>>> sms = inbox.getSms(std::nullopt, kLimit);
  QCoro::Task<BaseResponseModel<QList<TeamChatModel>>> chats = inbox.getTeamChats(std::nullopt, kLimit);
  QCoro::Task<BaseResponseModel<QList<VoicemailModel>>> voicemails = inbox.getVoicemails(kLimit);
  QCoro::Task<BaseResponseModel<QList<FaxConversation>>> faxes = FaxService::instance().getConversations(kLimit);
  RecentActivityFetch fetched;
  // An answer without data counts as an empty list. An exception from one of these four awaits is
  // not caught here: it ends the fetch, and the caller gets no partial result.
  fetched.calls = (co_await std::move(calls)).data.value_or(QList<CdrModel>{});
  fetched.sms = (co_await std::move(sms)).data.value_or(QList<SmsModel>{});
  fetched.teamChats = (co_await std::move(chats)).data.value_or(QList<TeamChatModel>{});
  fetched.voicemails = (co_await std::move(voicemails)).data.value_or(QList<VoicemailModel>{});
  // The faxes are a side list: their failure costs the faxes only.
  try {
    fetched.faxes = (co_await std::move(faxes)).data.value_or(QList<FaxConversation>{});
  } catch (const DataException&) {
  }
  co_return fetched;
}

}  // namespace tolvane
