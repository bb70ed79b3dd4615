// Voicemail playback in place and the actions of a home row: a voicemail's caller, the starred and spam
// flags of a number, and the number actions (call back, text, save, contact pane).

#include "presentation/screens/home/home_controller.h"

#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "models/contact_phone_utils.h"
#include "models/role_permissions.h"
#include "presentation/screens/home/home_ports.h"
#include "presentation/widgets/toast.h"
#include "services/contacts/contacts_service.h"
#include "services/media_url_policy.h"
#include "services/messaging/inbox_service.h"

#include <QPointer>

namespace tolvane {

namespace {

void playFailedToast() { Toast::error(translate(QStringLiteral("Failed to play audio"))); }

}  // namespace

// --- Playback ---

void HomeController::onPlayerState(media::PlayerState state) {
  isVoicemailPlaying.set(state == media::PlayerState::playing);
  if (state == media::PlayerState::playing) isVoicemailPreparing.set(false);
  if (state != media::PlayerState::completed) return;
  const auto finished = playingVoicemailId();
  playingVoicemailId.set(std::nullopt);
  voicemailPosition.set(std::chrono::milliseconds(0));
  if (finished) markVoicemailReadById(*finished);
}

// A voicemail that could not be heard keeps its unread mark: only a completed playback counts as heard.
void HomeController::onPlaybackFailure() {
  if (!playingVoicemailId() && !isVoicemailPreparing()) return;
  playingVoicemailId.set(std::nullopt);
  isVoicemailPlaying.set(false);
  isVoicemailPreparing.set(false);
  voicemailPosition.set(std::chrono::milliseconds(0));
  playFailedToast();
}

void HomeController::playVoicemail(const VoicemailModel& voicemail) {
  const QString url = voicemail.media.isEmpty() ? QString() : voicemail.media.first().playUrl().trimmed();
  if (url.isEmpty()) {
    playFailedToast();
    return;
  }
  if (playingVoicemailId() == voicemail.id) {
    if (isVoicemailPlaying()) player_->pause();
    else if (!isVoicemailPreparing()) player_->resume();
    return;
  }
  if (playingVoicemailId()) player_->stop();
  isVoicemailPreparing.set(true);
  playingVoicemailId.set(voicemail.id);
  voicemailPosition.set(std::chrono::milliseconds(0));
  voicemailDuration.set(std::chrono::milliseconds(0));
  // Preparing lasts until the player reports that it plays, or the failure below.
  const QUrl address(url);
  try {
    if (!isTrustedMediaUrl(address)) throw std::runtime_error("the address is not on a trusted media origin");
    player_->play(address);
  } catch (const std::exception& e) {
    logError(QStringLiteral("[Home] Failed to play voicemail audio"), {.error = QString::fromUtf8(e.what()), .showStack = false});
    onPlaybackFailure();
  }
}

void HomeController::stopAudio() {
  player_->stop();
  playingVoicemailId.set(std::nullopt);
  isVoicemailPreparing.set(false);
  voicemailPosition.set(std::chrono::milliseconds(0));
}

void HomeController::seekAudio(std::chrono::milliseconds position) { player_->seek(position); }

// --- Row actions ---

QCoro::Task<> HomeController::openVoicemailProfile(InboxItemModel item) {
  const QString number = item.phoneNumber().trimmed();
  if (number.isEmpty()) co_return;
  openProfileFromInboxItem(item);
  const bool anyUnread = std::any_of(sources_.voicemails.cbegin(), sources_.voicemails.cend(), [&](const VoicemailModel& v) {
    return !v.read && phoneNumberMatches(v.phoneNumber, number);
  });
  if (!anyUnread) co_return;
  applyVoicemailReadLocally(std::nullopt, number);
  try {
    co_await InboxService::instance().markAllVoicemailsRead(number);
  } catch (const std::exception& e) {
    logError(QStringLiteral("[Home] Failed to mark all voicemails read for ") + number,
             {.error = QString::fromUtf8(e.what()), .showStack = false});
  }
}

bool HomeController::isNumberFlagged(const CdrModel& record, bool CdrModel::*flag) const {
  const QString number = record.phoneNumber.value_or(QString()).trimmed();
  if (number.isEmpty()) return record.*flag;
  return std::any_of(sources_.cdrs.cbegin(), sources_.cdrs.cend(), [&](const CdrModel& c) {
    return c.*flag && phoneNumberMatches(c.phoneNumber.value_or(QString()), number);
  });
}

bool HomeController::isNumberStarred(const CdrModel& record) const { return isNumberFlagged(record, &CdrModel::isStarred); }
bool HomeController::isNumberSpam(const CdrModel& record) const { return isNumberFlagged(record, &CdrModel::isSpam); }

QCoro::Task<> HomeController::toggleCdrStarred(CdrModel record) { return toggleCdrFlag(std::move(record), true); }
QCoro::Task<> HomeController::toggleCdrSpam(CdrModel record) { return toggleCdrFlag(std::move(record), false); }

QCoro::Task<> HomeController::toggleCdrFlag(CdrModel record, bool starredFlag) {
  QPointer<HomeController> self(this);
  if (!record.id) co_return;
  bool CdrModel::*flag = starredFlag ? &CdrModel::isStarred : &CdrModel::isSpam;
  const auto patch = [starredFlag](qint64 id, bool value) {
    return starredFlag ? InboxService::instance().patchCdr(id, value, std::nullopt)
                       : InboxService::instance().patchCdr(id, std::nullopt, value);
  };
  try {
    if (!isNumberFlagged(record, flag)) {
      const auto updated = co_await patch(*record.id, true);
      if (!self || !updated) co_return;
      applyPatchedCdrs({*updated});
      Toast::success(translate(starredFlag ? QStringLiteral("Contact starred") : QStringLiteral("Contact marked as spam")));
      co_return;
    }
    const QString number = record.phoneNumber.value_or(QString()).trimmed();
    QList<CdrModel> targets;
    for (const CdrModel& c : sources_.cdrs)
      if (c.*flag && c.id && phoneNumberMatches(c.phoneNumber.value_or(QString()), number)) targets << c;
    if (targets.isEmpty()) targets << record;
    QList<CdrModel> patched;
    for (const CdrModel& target : targets) {
      if (!target.id) continue;
      if (auto updated = co_await patch(*target.id, false)) patched << *updated;
      if (!self) co_return;
    }
    if (patched.isEmpty()) co_return;
    applyPatchedCdrs(patched);
    Toast::success(translate(starredFlag ? QStringLiteral("Contact removed from starred")
                                         : QStringLiteral("Contact removed from spam")));
  } catch (const std::exception& e) {
    logError(QString::fromLatin1(starredFlag ? "[Home] toggleCdrStarred failed" : "[Home] toggleCdrSpam failed"),
             {.error = QString::fromUtf8(e.what()), .showStack = false});
    Toast::error(translate(QStringLiteral("Something went wrong")), QString::fromUtf8(e.what()));
  }
}

void HomeController::applyPatchedCdrs(const QList<CdrModel>& records) {
  bool replaced = false;
  QList<CdrModel> list = sources_.cdrs;
  for (const CdrModel& record : records) {
    if (!record.id) continue;
    for (CdrModel& c : list)
      if (c.id == record.id) {
        c = record;
        replaced = true;
        break;
      }
  }
  if (!replaced) return;
  sources_.cdrs = list;
  filterData();
}

QString HomeController::displayNameOf(const InboxItemModel& item) const {
  return item.displayName(directoryNaming(currentUserId()));
}

void HomeController::callFromInboxItem(const InboxItemModel& item) {
  const QString number = item.phoneNumber().trimmed();
  if (number.isEmpty()) return;
  const QString dial = ContactPhoneUtils::prepareDialNumber(number);
  if (!dial.isEmpty() && HomeDialer::current().exists()) HomeDialer::current().dialNumber(dial);
}

void HomeController::sendTextFromInboxItem(const InboxItemModel& item) {
  const QString number = item.phoneNumber().trimmed();
  if (!number.isEmpty()) HomeNeighbours::current().sendText(number);
}

bool HomeController::canSaveContact(const InboxItemModel& item) const {
  const bool cached = HomeNeighbours::current().hasCachedContact(item.phoneNumber().trimmed());
  return userHasPermission(cached ? QStringLiteral("contact.update") : QStringLiteral("contact.create"));
}

void HomeController::saveContactFromInboxItem(const InboxItemModel& item) {
  const QString number = item.phoneNumber().trimmed();
  if (number.isEmpty()) return;
  QString name = displayNameOf(item).trimmed();
  if (name == number || HomeNeighbours::current().hasCachedContact(number)) name.clear();
  HomeNeighbours::current().saveContact(number, name);
}

void HomeController::openProfileFromInboxItem(const InboxItemModel& item) {
  const QString number = item.phoneNumber().trimmed();
  if (number.isEmpty() || !HomeDialer::current().exists()) return;
  const QString name = displayNameOf(item).trimmed();
  HomeDialer::current().openContactProfile(name.isEmpty() ? number : name, number);
}

}  // namespace tolvane
