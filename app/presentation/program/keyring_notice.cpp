#include "presentation/program/keyring_notice.h"

#include <optional>

#include "core/locales/translate.h"
#include "core/observable.h"
#include "presentation/widgets/toast.h"
#include "services/account_session_service.h"

namespace tolvane {

void followKeyringState(AccountSessionService& sessions) {
  Observable<bool>& unread = sessions.secretsUnread;
  // Sticky: the state lasts until the keyring answers, and a toast that timed out would leave the user with
  // accounts that fail for no visible reason.
  const auto show = [&unread] {
    if (unread.value())
      Toast::show(translate(QStringLiteral("keyringUnreadTitle")), translate(QStringLiteral("keyringUnreadBody")),
                  std::nullopt, /*sticky=*/true, kKeyringNoticeTag, ToastVariant::warning);
    else
      Toast::hideTag(kKeyringNoticeTag);
  };
  watch(&unread, &unread, show, /*runNow=*/unread.value());
}

}  // namespace tolvane
