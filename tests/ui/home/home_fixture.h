#pragma once

// The home controller against the backend double, signed in as Avery (organisation 7), with the
// neighbours home talks to (dialer, fax list, taskbar badge) as recording stand-ins and a player that a
// test scripts.

#include "presentation/screens/home/home_controller.h"
#include "presentation/screens/home/home_ports.h"
#include "services/desktop/desktop_app_badge_service.h"
#include "ui/shell_fixture.h"
#include "support/seam_stand_ins.h"

namespace tolvane::test {

struct RecordingDialer : test::StandInHomeDialer {
  QStringList calls;
  bool exists() const override { return true; }
  QString selectedLineNumber() const override { return QStringLiteral("+15125550142"); }
  void dialNumber(const QString& n) override { calls << QStringLiteral("dial ") + n; }
  void openContactProfile(const QString& name, const QString& n) override { calls << QStringLiteral("profile %1 %2").arg(name, n); }
  // An absent second argument is logged as -1, so id 5 without one reads "smsRead 5 -1".
  void markSmsConversationAsRead(qint64 id, std::optional<qint64> uid) override {
    calls << QStringLiteral("smsRead %1 %2").arg(id).arg(uid.value_or(-1));
  }
  void markTeamChatAsRead(qint64 id, std::optional<qint64> uid) override {
    calls << QStringLiteral("chatRead %1 %2").arg(id).arg(uid.value_or(-1));
  }
};

struct ScriptedFaxes : test::StandInHomeNeighbours {
  QList<FaxConversation> faxes;
  int fetches = 0;
  // Both arguments are ignored, so each fetch returns the whole of `faxes`. Nothing is awaited
  // inside, so the reply is ready when the call returns.
  QCoro::Task<BaseResponseModel<QList<FaxConversation>>> faxConversations(int, int) override {
    ++fetches;
    BaseResponseModel<QList<FaxConversation>> reply;
    reply.success = true;
    reply.data = faxes;
    co_return reply;
  }
};

// The real badge service over a host channel that records what it is asked to show.
struct RecordingHostBadge {
  QList<QVariant> counts;
  // The callback captures `this`, so this recorder must stay alive and in place for as long as the
  // returned service can call its host. It answers at once, inside the call.
  DesktopAppBadgeService* service() {
    return new DesktopAppBadgeService([this](const QString& method, const QVariant& arguments,
                                             DesktopAppBadgeService::Replied replied) {
      if (method == QLatin1String("setBadge")) counts << arguments;
      replied(std::nullopt);
    });
  }
};

// Plays nothing: a test says when playback starts, fails or ends.
class ScriptedPlayer : public media::AudioPlayer {
 public:
  QList<QUrl> played;
  QStringList calls;
  bool failStart = false;
  // The URL is noted before the throw, so a failed start still counts in `played`. A successful
  // start emits `playing` before play() returns, and tests need not wait for it.
  void play(const QUrl& url) override {
    played << url;
    if (failStart) throw std::runtime_error("decoder missing");
    Q_EMIT stateChanged(media::PlayerState::playing);
  }
  void pause() override { calls << QStringLiteral("pause"); }
  void resume() override { calls << QStringLiteral("resume"); }
  void stop() override { calls << QStringLiteral("stop"); }
  void seek(std::chrono::milliseconds p) override { calls << QStringLiteral("seek %1").arg(p.count()); }
};

class HomeFixture : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    auto& r = Registry::instance();
    dialer = new RecordingDialer;
    r.put<HomeDialer>(dialer, {}, RegistryScope::Process);
    faxes = new ScriptedFaxes;
    r.put<HomeNeighbours>(faxes, {}, RegistryScope::Process);
    r.put<TaskbarBadge>(badge.service(), {}, RegistryScope::Process);
    AppConfig::setCurrent(backend.config());
    signIn({{"avery@example.test", "correct horse"}});
  }
  void TearDown() override {
    // The controller was built over `*auth`, so it goes before the base fixture takes its part
    // down.
    home.reset();
    ShellFixture::TearDown();
  }
  // A controller with the scripted player (or `player`), after its first load.
  void startHome(std::unique_ptr<media::AudioPlayer> player = nullptr) {
    if (!player) {
      auto scripted = std::make_unique<ScriptedPlayer>();
      // The parameter hides the member, hence `this->`. The pointer has to be taken before the
      // move; when a test passes its own player, the member stays null.
      this->player = scripted.get();
      player = std::move(scripted);
    }
    home = std::make_unique<HomeController>(*auth, SocketManager::instance(), std::move(player), true);
    // A failed ASSERT returns from startHome only; the calling test carries on.
    ASSERT_TRUE(waitUntil([&] { return home->hasLoadedOnce; }, 10'000));
  }
  // Ids come in the tab's display order. A call without an id gives -1, and an item holding none
  // of these five records adds nothing.
  QList<qint64> idsOf(int tab) const {
    QList<qint64> ids;
    for (const auto& item : home->tabItems(tab)) {
      if (item.cdr) ids << item.cdr->id.value_or(-1);
      else if (item.voicemail) ids << item.voicemail->id;
      else if (item.chat) ids << item.chat->id;
      else if (item.message) ids << item.message->id;
      else if (item.fax) ids << item.fax->id;
    }
    return ids;
  }
  static QString org7(const char* rest) { return QStringLiteral("/api/organization/7") + QString::fromLatin1(rest); }

  RecordingDialer* dialer = nullptr;
  ScriptedFaxes* faxes = nullptr;
  RecordingHostBadge badge;
  ScriptedPlayer* player = nullptr;
  std::unique_ptr<HomeController> home;
};

}  // namespace tolvane::test
