// The real program on a virtual display with three accounts, driven as a user drives it: sign-in on its
// screen, accounts added and switched in the drawer, an office chosen from the prompt, a sign-out with the
// account chooser after it, and a start after a token was revoked. Everything is judged from the backend
// double's record of requests.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QList>
#include <QRect>

#include <algorithm>
#include <utility>

#include "program_stage.h"
#include "support/test_environment.h"

using namespace tolvane::test;
using tolvane::Json;

namespace {

struct Account {
  int id;
  const char* email;
  const char* password;
  // The Authorization header of its requests.
  const char* token;
};
const Account kAvery{101, "avery@example.test", "correct horse", "Bearer tok-avery-1"};
const Account kBlake{202, "blake@example.test", "battery staple", "Bearer tok-blake-1"};
const Account kCasey{303, "casey@example.test", "amber lantern", "Bearer tok-casey-1"};
// The account chooser's "Sign out all accounts".
constexpr QRgb kSignOutRed = 0xFF5D5D;
// The accent: the drawer's unread pill.
constexpr QRgb kAccent = 0xD74127;
// A recording's play button.
constexpr QRgb kPlayViolet = 0xA100FF;
// Casey's office that is not the default one.
constexpr int kRiverside = 32;

std::string bearer(const Json& request) {
  const Json headers = request.value("headers", Json::object());
  return headers.value("Authorization", "");
}

class AccountsUnderX : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString failure = stage.start();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString() << "\n" << evidence("accounts_start");
  }

  static bool eventually(const std::function<bool()>& done) { return waitUntil(done, ProgramStage::kPatienceMs); }
  std::string evidence(const char* name) { return stage.evidence(QString::fromLatin1(name)).toStdString(); }

  // How many recorded requests went to `path` with `token` (any path when empty), from record number `from`.
  int sent(const char* token, const std::string& path = {}, size_t from = 0) {
    const Json all = stage.backend.requests();
    int n = 0;
    for (size_t i = from; i < all.size(); ++i)
      if (bearer(all[i]) == token && (path.empty() || all[i].value("path", "") == path)) ++n;
    return n;
  }
  size_t recorded() { return stage.backend.requests().size(); }
  // Waits until the shell's loads have ended: no new request reaches the backend for half a second.
  void letTheShellSettle() {
    size_t seen = recorded();
    waitUntil([&] {
      if (!waitUntil([&] { return recorded() != seen; }, 500)) return true;
      seen = recorded();
      return false;
    }, 10'000);
  }
  // Waits until the screen stops changing: a slide (the drawer's, the chooser's) has ended.
  bool screenAtRest() { return stage.screenAtRest(); }
  bool noForeignTokens() {
    const Json foreign = stage.backend.foreignTokenRequests();
    if (!foreign.empty()) ADD_FAILURE() << "requests with another account's token, or none:\n" << foreign.dump(1);
    return foreign.empty();
  }

  std::optional<QRect> clientArea() { return stage.clientArea(); }
  void clickInWindow(int x, int y) { ASSERT_TRUE(stage.clickInWindow(x, y)); }
  // Opens the drawer with the app bar's menu button and taps one of its entries; tried again until `done`
  // holds.
  bool inDrawer(int x, int y, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (!stage.openDrawer()) continue;
      clickInWindow(x, y);
      if (waitUntil(done, 8000)) return true;
    }
    return false;
  }
  // The sign-in screen's white form card is on show.
  bool signInShown() {
    const QRect window = stage.x.geometry(stage.mainWindow()).value_or(QRect());
    return !stage.x.findColourBlocks(window, 0xFFFFFF, 0, 30).isEmpty();
  }
  // The drawer's rows: each signed-in account (in the order signed in) under its header, and at its foot
  // "Add account" over "Logout".
  // Adds an account through the drawer's "Add account" and the sign-in screen; true once it is signed in.
  bool added(const Account& a) {
    const size_t from = recorded();
    if (!inDrawer(165, -135, [&] { return signInShown(); })) return false;
    // The sign-in card shows while it still slides in: a click taken from a frame of the slide misses its field.
    screenAtRest();
    // The form's two fields, e-mail above password: each is clicked and typed into.
    const QRect window = clientArea().value_or(QRect());
    QList<QRect> fields;
    // The white card around them is a block too: the fields are the low wide ones.
    for (const QRect& block : stage.x.findColourBlocks(window, 0xFFFFFF, 0, 30))
      if (block.height() < 80 && block.width() > 200) fields << block;
    std::sort(fields.begin(), fields.end(), [](const QRect& p, const QRect& q) { return p.top() < q.top(); });
    if (fields.size() < 2) return false;
    for (const auto& [field, text] : {std::pair{fields[0], a.email}, std::pair{fields[1], a.password}}) {
      stage.x.clickAt(field.center());
      stage.x.xdotool({"key", "ctrl+a"});
      stage.x.xdotool({"type", "--delay", "20", QString::fromLatin1(text)});
    }
    stage.x.xdotool({"key", "Return"});
    return eventually([&] { return sent(a.token, "/api/auth/me", from) > 0; });
  }
  // Switches to the account of drawer row `row`.
  bool switched(int row, const Account& a) {
    const size_t from = recorded();
    return inDrawer(165, 190 + 57 * row, [&] { return sent(a.token, "/api/auth/me", from) > 0; });
  }
  // Signs the active account out with the drawer's "Logout".
  bool loggedOut(const Account& a) {
    const size_t from = recorded();
    return inDrawer(165, -73, [&] { return sent(a.token, "/api/auth/logout", from) == 1; });
  }

  ProgramStage stage;
};

TEST_F(AccountsUnderX, ThreeAccountsSignedInSwitchedSignedOutAndRevoked) {
  // Casey's session needs an office chosen before it has one.
  stage.backend.control("POST", QStringLiteral("/accounts/office-choice"), {{"user_id", kCasey.id}});
  // Blake may read the call history too, where one call of its own was recorded.
  stage.backend.control("POST", QStringLiteral("/accounts/permissions"), {{"user_id", kBlake.id}, {"permissions", Json::array({"cdr.read"})}});
  stage.backend.control("POST", QStringLiteral("/messaging/calls"),
                        {{"organization_id", 8},
                         {"cdrs", Json::array({Json{{"id", 8001}, {"user_id", kBlake.id}, {"phone_number", "+15125550808"},
                                                    {"direction", "inbound"}, {"status", "answered"}, {"call_duration", 42},
                                                    {"created_at", "2026-01-16T10:00:00.000Z"},
                                                    {"recording_url", "media/rec-8001.wav?ms=900"}}})}});

  {
    SCOPED_TRACE("Avery signs in on the sign-in screen");
    ASSERT_TRUE(stage.signIn()) << evidence("accounts_avery");
    EXPECT_GT(sent(kAvery.token, "/api/auth/me"), 0);
  }
  {
    SCOPED_TRACE("Blake and Casey added from the drawer");
    ASSERT_TRUE(added(kBlake)) << evidence("accounts_blake");
    ASSERT_TRUE(added(kCasey)) << evidence("accounts_casey");
  }
  {
    SCOPED_TRACE("Casey's session, which still needs an office, starts on the default; the one chosen is sent");
    const auto chosen = [&] {
      for (const Json& r : stage.backend.requestsTo("/api/auth/select-office"))
        if (bearer(r) == kCasey.token &&
            r.value("json", Json::object()).value("office_id", 0) == kRiverside)
          return true;
      return false;
    };
    // The office chip at the bar's right end opens its menu: Riverside Branch is its second row.
    for (int attempt = 0; attempt < 10 && !chosen(); ++attempt) {
      clickInWindow(-115, 30);
      waitUntil(chosen, 800);  // nothing is sent yet: the time the menu takes to open
      clickInWindow(-115, 115);
      waitUntil(chosen, 3000);
    }
    ASSERT_TRUE(chosen()) << evidence("accounts_office");
  }
  {
    SCOPED_TRACE("switching in the drawer");
    ASSERT_TRUE(switched(0, kAvery)) << evidence("accounts_switch_avery");
    ASSERT_TRUE(switched(1, kBlake)) << evidence("accounts_switch_blake");
    ASSERT_TRUE(switched(2, kCasey)) << evidence("accounts_switch_casey");
    EXPECT_TRUE(noForeignTokens());
  }
  {
    SCOPED_TRACE("a switch shows the new account's recordings");
    // A recording shows as a player with a violet play button.
    const auto players = [&] { return stage.x.findColourBlocks(clientArea().value_or(QRect()), kPlayViolet, 0, 30).size(); };
    // The home tab of the bottom bar (the first of four) closes a page the drawer's tap may have opened on
    // its way through to the new account's list.
    const auto homeTab = [&] {
      screenAtRest();
      const QRect w = clientArea().value_or(QRect());
      stage.x.clickAt(QPoint(w.center().x() - 210, w.bottom() - 45));
      screenAtRest();
    };
    ASSERT_TRUE(switched(0, kAvery)) << evidence("accounts_switch_avery_recordings");
    homeTab();
    // Avery's sixth home tab (after Unread, All, Missed, Calls and Voicemails) holds its two recorded calls,
    // one recorded in two parts.
    EXPECT_TRUE(stage.openHomeTab(5, [&] { return players() == 3; })) << players() << " players\n" << evidence("accounts_avery_recordings");
    ASSERT_TRUE(switched(1, kBlake)) << evidence("accounts_switch_blake_recordings");
    homeTab();
    // Blake reads no voicemail: its Recordings is the fifth tab, with its one recorded call and none of Avery's.
    EXPECT_TRUE(stage.openHomeTab(4, [&] { return players() == 1; })) << players() << " players\n" << evidence("accounts_blake_recordings");
    screenAtRest();
    EXPECT_EQ(players(), 1) << evidence("accounts_blake_recordings_changed");
  }
  {
    SCOPED_TRACE("Blake's unread text on Blake's drawer row while Avery is active");
    ASSERT_TRUE(switched(0, kAvery)) << evidence("accounts_back_to_avery");
    // An accent pill at the right end of Blake's row (the second), where the active account shows "Active".
    const auto blakeBadge = [&] {
      const QRect w = clientArea().value_or(QRect());
      const QRect row(w.left(), w.top() + 190 + 57 - 28, 330, 56);
      for (const QRect& block : stage.x.findColourBlocks(row, kAccent, 0, 8))
        if (block.height() >= 14 && block.height() <= 24 && block.width() <= 60) return true;
      return false;
    };
    bool badge = false;
    for (int attempt = 0; attempt < 5 && !badge; ++attempt) {
      clickInWindow(26, 28);
      screenAtRest();
      badge = waitUntil(blakeBadge, 5000);
      stage.x.xdotool({"key", "Escape"});
      screenAtRest();
    }
    EXPECT_TRUE(badge) << evidence("accounts_blake_badge");
  }
  {
    SCOPED_TRACE("with the window in the tray, Blake's text is a desktop toast whose click opens Blake's texts");
    stage.x.xdotool({"windowactivate", "--sync", stage.mainWindow()});
    stage.x.xdotool({"key", "alt+F4"});
    ASSERT_TRUE(eventually([&] { return stage.mainWindow().isEmpty(); })) << evidence("accounts_not_hidden");
    // Blake's realtime line is open: the double delivers the text on it.
    ASSERT_TRUE(eventually([&] { return stage.backend.socketClients().dump().find("202") != std::string::npos; }))
        << stage.backend.socketClients().dump();
    const int toasts = static_cast<int>(stage.bus.toasts().size());
    const size_t from = recorded();
    stage.backend.socketEmit(kBlake.id, QStringLiteral("sms.incoming"),
                             {{"chat_id", 77}, {"id", 9005}, {"sender_id", 9}, {"body", "Are we still on for three?"}});
    ASSERT_TRUE(stage.bus.waitForToasts(toasts + 1, ProgramStage::kPatienceMs))
        << stage.backend.socketEvents().dump() << "\n" << stage.backend.socketClients().dump() << evidence("accounts_no_toast");
    const QJsonObject toast = stage.bus.toast(toasts).value_or(QJsonObject());
    EXPECT_EQ(toast.value("body").toString(), QStringLiteral("Are we still on for three?"));
    ASSERT_TRUE(stage.bus.click(static_cast<uint>(toast.value("id").toInteger())));
    ASSERT_TRUE(eventually([&] { return sent(kBlake.token, "/api/auth/me", from) > 0; })) << evidence("accounts_toast_switch");
    ASSERT_TRUE(eventually([&] { return !stage.mainWindow().isEmpty(); })) << "the click brings the window back";
    screenAtRest();
    // The bottom bar's pill under the open tab sits under the middle one of Blake's five: Text.
    const auto textTabOpen = [&] {
      const QRect w = clientArea().value_or(QRect());
      const QRect slot(w.center().x() - 50, w.bottom() - 75, 100, 60);
      return !stage.x.findColourBlocks(slot, ProgramStage::kSelectedTab, 6, 30).isEmpty();
    };
    EXPECT_TRUE(eventually(textTabOpen)) << evidence("accounts_text_tab");
    // Keys typed afterwards reach a live program (the account switch disposed the previous controllers).
    stage.x.xdotool({"windowactivate", "--sync", stage.mainWindow()});
    stage.x.xdotool({"type", "--delay", "30", "2015"});
    screenAtRest();
    EXPECT_TRUE(stage.running());
    EXPECT_TRUE(noForeignTokens());
    ASSERT_TRUE(switched(2, kCasey)) << evidence("accounts_back_to_casey");
  }
  {
    SCOPED_TRACE("Casey signs out in the drawer and Blake is chosen");
    ASSERT_TRUE(loggedOut(kCasey)) << evidence("accounts_logout");
    // The account chooser: a tile for each account left, in the order signed in, over its red "Sign out all
    // accounts"; Blake's tile is the last, just above it.
    // Tried again while the chooser may still be coming in.
    const size_t chosen = recorded();
    const auto blakeChosen = [&] { return sent(kBlake.token, {}, chosen) > 0; };
    for (int attempt = 0; attempt < 5 && !blakeChosen(); ++attempt) {
      std::optional<QPoint> signOutAll;
      if (!eventually([&] { return (signOutAll = stage.x.findColour(clientArea().value_or(QRect()), kSignOutRed)).has_value(); }))
        break;
      screenAtRest();
      stage.x.clickAt(*signOutAll - QPoint(0, 70));
      waitUntil(blakeChosen, 8000);
    }
    ASSERT_TRUE(blakeChosen()) << evidence("accounts_chose_blake");
  }
  {
    SCOPED_TRACE("Blake's token is revoked while the program is closed");
    ASSERT_TRUE(stage.quit()) << evidence("accounts_quit");
    stage.backend.setToken(kBlake.id, "tok-blake-2");
    const size_t beforeStart = recorded();
    ASSERT_TRUE(stage.launch().isEmpty()) << evidence("accounts_relaunch");
    // The start-up's profile request finds the refusal and signs Blake out; Avery, the one account left, is
    // taken into the shell.
    ASSERT_TRUE(eventually([&] { return sent(kAvery.token, {}, beforeStart) > 0; })) << evidence("accounts_avery_kept");
    letTheShellSettle();
    EXPECT_EQ(sent(kBlake.token, "/api/auth/me", beforeStart), 1) << "the refused token is sent once, at start";
    EXPECT_EQ(sent(kCasey.token, {}, beforeStart), 0) << "a signed-out account's token is not sent";
    EXPECT_TRUE(noForeignTokens());
  }
}

}  // namespace
