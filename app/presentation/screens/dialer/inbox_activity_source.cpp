#include "presentation/screens/dialer/inbox_activity_source.h"

#include "services/messaging/inbox_service.h"

namespace tolvane {

QCoro::Task<RecentActivityFetch> InboxActivitySource::fetch(UserModel) {
  InboxService& inbox = InboxService::instance();
  // The requests run at once; the awaits only collect them.
  QCoro::Task<BaseResponseModel<QList<CdrModel>>> calls = inbox.getCdrs(kLimit);
  QCoro::Task<BaseResponseModel<QList<SmsModel>>> sms = inbox.getSms(std::nullopt, kLimit);
  QCoro::Task<BaseResponseModel<QList<TeamChatModel>>> chats = inbox.getTeamChats(std::nullopt, kLimit);
  QCoro::Task<BaseResponseModel<QList<VoicemailModel>>> voicemails = inbox.getVoicemails(kLimit);
  RecentActivityFetch fetched;
  fetched.calls = (co_await std::move(calls)).data.value_or(QList<CdrModel>{});
  fetched.sms = (co_await std::move(sms)).data.value_or(QList<SmsModel>{});
  fetched.teamChats = (co_await std::move(chats)).data.value_or(QList<TeamChatModel>{});
  fetched.voicemails = (co_await std::move(voicemails)).data.value_or(QList<VoicemailModel>{});
  // There is no fax client in the application yet, so the fax part stays empty.
  co_return fetched;
}

}  // namespace tolvane
