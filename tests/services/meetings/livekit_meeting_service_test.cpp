// The meeting service's joins against the backend double's meetings routes (some replies scripted), and its
// room connection over fake rooms: which join road a link or a code takes, when the waiting room stops a
// join, the retry of a connect that timed out, and connect and disconnect one after the other.
#include "cache/await_sync.h"
#include "core/config/app_config.h"
#include "core/exception/data_exception.h"
#include "core/utils/app_logger.h"
#include "data_sources/api_datasource.h"
#include "doubles/backend/backend_double.h"
#include "services/meetings/fake_media_room.h"
#include "services/meetings/livekit_meeting_service.h"
#include "services/meetings/meetings_service.h"
#include "services/messaging/messaging_environment.h"
#include "services/sip/audio_device_fakes.h"

#include <gtest/gtest.h>
#include <QScopeGuard>

namespace tolvane {
namespace {

using test::awaitSync;
using test::messagingAccount;

// A room token as the media server makes them: header, claims, signature.
QString roomToken(const Json& claims) {
  const auto part = [](const Json& j) {
    return QString::fromLatin1(QByteArray::fromStdString(j.dump()).toBase64(QByteArray::Base64UrlEncoding |
                                                                              QByteArray::OmitTrailingEquals));
  };
  return part({{"alg", "HS256"}}) + QLatin1Char('.') + part(claims) + QStringLiteral(".c2ln");
}

const QString kAdminToken = roomToken({{"video", {{"roomAdmin", true}}}});
const QString kGuestToken = roomToken({{"video", {{"roomJoin", true}}}});

class LiveKitMeetingServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    AppConfig::setCurrent(backend.config());
    Registry::instance().put<ApiDatasource>(new ApiDatasource(backend.config()), {}, RegistryScope::Process);
    engine = new test::FakeAudioEngine;
    Registry::instance().put<AudioDeviceService>(new AudioDeviceService(std::unique_ptr<AudioDeviceEngine>(engine), {}),
                                                 {}, RegistryScope::Process);
    env.signIn({messagingAccount(101, 7, "tok-avery-1", {QStringLiteral("meeting.read")})});
  }
  void TearDown() override {
    if (service.room()) awaitSync(service.disconnect());
    Registry::instance().remove<MeetingsService>();
    Registry::instance().remove<AudioDeviceService>();
    Registry::instance().remove<ApiDatasource>();
    AppConfig::setCurrent(savedConfig);
  }

  // Stores meetings of organisation 7; their slugs and codes are the ones given.
  void seed(const Json& meetings) {
    backend.control("POST", QStringLiteral("/meetings/seed"), {{"organization_id", 7}, {"meetings", meetings}});
  }
  void reply(const std::string& path, const Json& json, int status = 200) {
    backend.script({{"path", path}, {"origin", "meetings"}, {"status", status}, {"json", json}});
  }
  // The paths of the meetings requests, in order ("join/host", "join", "exchange", "admission", ...).
  QStringList meetSteps() {
    QStringList steps;
    for (const Json& r : backend.requests()) {
      const QString path = QString::fromStdString(r.value("path", ""));
      if (path.startsWith(QStringLiteral("/api/meet/"))) steps << path.section(QLatin1Char('/'), 3);
    }
    return steps;
  }
  Json lastBodyTo(const QString& path) { return backend.requestsTo(path).back()["json"]; }

  AppConfig savedConfig = AppConfig::current();
  test::BackendDouble backend;
  test::MessagingEnvironment env;
  test::FakeRoomFactory rooms;
  test::FakeAudioEngine* engine = nullptr;
  LiveKitMeetingService service;
};

TEST_F(LiveKitMeetingServiceTest, EachJoinRoadEndsInTheRoomItShould) {
  seed({{{"slug", "own"}, {"join_code", "c-own"}, {"host_user_id", 101}, {"title", "Mine"}},
        {{"slug", "theirs"}, {"join_code", "c-th"}, {"host_user_id", 5}, {"title", "Theirs"}}});
  struct Case {
    const char* target;
    const char* guestName;
    QStringList steps;
    const char* role;
    const char* sentName;  // the guest name of the join, when there is one
  };
  const Case cases[] = {
      // The host's own link: the host join alone.
      {"https://127.0.0.1/own?join_code=c-own", "Avery", {"join/host"}, "host", nullptr},
      // Somebody else's link: the host join is refused, the exchange of slug and code connects.
      {"https://127.0.0.1/theirs?join_code=c-th", "Avery", {"join/host", "exchange"}, "guest", nullptr},
      // A code alone: a guest, and a blank name goes as "Guest".
      {"theirs", "   ", {"join/host", "join"}, "guest", "Guest"},
      {"theirs", " Ann ", {"join/host", "join"}, "guest", "Ann"},
  };
  // A guest's refused host join is part of the road, not an error of the program.
  QStringList printed;
  setLogSink([&](const QString& line) { printed << line; });
  const auto restoreSink = qScopeGuard([] { setLogSink(nullptr); });
  for (const Case& c : cases) {
    backend.clearRequests();
    MediaRoom* room = awaitSync(service.joinAndConnect(QString::fromUtf8(c.guestName), QString::fromUtf8(c.target)));
    ASSERT_NE(room, nullptr) << c.target;
    EXPECT_EQ(room, service.room());
    EXPECT_TRUE(service.isConnected()) << c.target;
    QStringList expected;
    const QString slug = QString::fromUtf8(c.target).section(QLatin1Char('/'), -1).section(QLatin1Char('?'), 0, 0);
    for (const QString& step : c.steps) expected << slug + QLatin1Char('/') + step;
    EXPECT_EQ(meetSteps(), expected) << c.target;
    ASSERT_TRUE(service.session().has_value());
    EXPECT_EQ(service.session()->role, QString::fromUtf8(c.role)) << c.target;
    EXPECT_EQ(service.session()->slug, slug);
    if (c.sentName)
      EXPECT_EQ(lastBodyTo(QStringLiteral("/api/meet/theirs/join"))["guest_name"], c.sentName);
    awaitSync(service.disconnect());
    EXPECT_FALSE(service.session().has_value());
  }
  EXPECT_EQ(rooms.script->alive, 0);
  EXPECT_TRUE(printed.filter(QStringLiteral("join/host")).isEmpty()) << printed.join(QLatin1Char('\n')).toStdString();
}

TEST_F(LiveKitMeetingServiceTest, WhatIsNotAMeetingLinkIsRefusedWithoutARequest) {
  for (const char* text : {"", "https://elsewhere.example/x", "two words", "https://127.0.0.1/api"}) {
    try {
      awaitSync(service.joinAndConnect(QStringLiteral("Ann"), QString::fromUtf8(text)));
      ADD_FAILURE() << text;
    } catch (const DataException& e) {
      EXPECT_EQ(e.message(), "Enter a valid Tolvane Meet link") << text;
      EXPECT_EQ(e.code(), -1);
    }
  }
  EXPECT_TRUE(meetSteps().isEmpty());
  EXPECT_EQ(rooms.script->made, 0);
}

TEST_F(LiveKitMeetingServiceTest, TheWaitingRoomStopsAJoinUnlessTheCheckIsSkipped) {
  const Json bare = {{"data", {{"title", "No room yet"}}}};
  const Json waitingNow = {{"data", {{"admitted", false}, {"waiting_room", true}}}};
  const Json waitingReply = {{"data", {{"waiting_room", true}, {"livekit_identity", " guest-9 "}, {"join_proof", "p-1"}}}};
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Json>> replies;  // scripted, path under /api/meet/w/
    const char* target;
    bool skip;
    bool waits;  // a WaitingRoomException, else "Could not join meeting"
    const char* identity;
  };
  const Case cases[] = {
      // Neither credentials nor a code, and the admission answer says waiting.
      {"bare reply, admission waiting", {{"join", bare}, {"admission", waitingNow}}, "w", false, true, "user-101"},
      {"bare reply, skipped", {{"join", bare}}, "w", true, false, nullptr},
      // The reply says so itself: its identity and proof go with the exception.
      {"waiting reply", {{"join", waitingReply}}, "w", false, true, "guest-9"},
      // The exchange always honours the waiting room.
      {"exchange waiting, skipped", {{"exchange", waitingReply}}, "https://127.0.0.1/w?join_code=k", true, true, "guest-9"},
  };
  for (const Case& c : cases) {
    backend.clearScripts();
    reply("/api/meet/w/join/host", {{"message", "Only the host can join as host."}}, 403);
    for (const auto& [path, json] : c.replies) reply("/api/meet/w/" + path, json);
    try {
      awaitSync(service.joinAndConnect(QStringLiteral("Ann"), QString::fromUtf8(c.target), std::nullopt, c.skip));
      ADD_FAILURE() << c.name << ": joined";
    } catch (const WaitingRoomException& e) {
      EXPECT_TRUE(c.waits) << c.name;
      EXPECT_EQ(e.slug(), "w") << c.name;
      EXPECT_EQ(e.identity(), QString::fromUtf8(c.identity)) << c.name;
      EXPECT_EQ(e.toString(), QStringLiteral("WaitingRoomException(slug: w, identity: ") + e.identity() + ")");
    } catch (const DataException& e) {
      EXPECT_FALSE(c.waits) << c.name << ": " << e.what();
      EXPECT_EQ(e.message(), "Could not join meeting") << c.name;
    }
  }
  EXPECT_EQ(rooms.script->made, 0);
}

TEST_F(LiveKitMeetingServiceTest, AnInstantMeetingWithoutAHostTokenTakesTheHostJoin) {
  struct Case {
    QString instantToken;
    bool hostJoinAnswers;
    QString connectedWith;
    QStringList steps;
  };
  const Case cases[] = {
      // The start's own token already administers the room.
      {kAdminToken, true, kAdminToken, {}},
      // A plain token: the host join gives the administering one.
      {kGuestToken, true, kAdminToken, {"i1/join/host"}},
      // The host join fails: the start's own credentials serve.
      {kGuestToken, false, kGuestToken, {"i1/join/host"}},
  };
  const std::string instant = "/api/organization/7/meetings/instant";
  for (const Case& c : cases) {
    backend.clearRequests();
    backend.clearScripts();
    reply(instant, {{"data", {{"slug", "i1"}, {"join_code", "k1"}, {"livekit_url", "wss://sfu.example/"},
                              {"token", c.instantToken.toStdString()}}}}, 201);
    if (c.hostJoinAnswers)
      reply("/api/meet/i1/join/host", {{"data", {{"role", "host"}, {"id", 77}, {"url", "wss://sfu.example/"},
                                                 {"token", kAdminToken.toStdString()}}}});
    else
      reply("/api/meet/i1/join/host", {{"message", "down"}}, 500);
    awaitSync(service.createAndConnect(QStringLiteral("Instant Meeting")));
    EXPECT_EQ(meetSteps(), c.steps);
    EXPECT_EQ(service.session()->token, c.connectedWith);
    EXPECT_EQ(service.hasRoomAdminGrant(), c.connectedWith == kAdminToken);
    EXPECT_TRUE(service.isCurrentUserHost());
    EXPECT_EQ(service.session()->slug, "i1");
    EXPECT_EQ(service.session()->joinCode, "k1");
    awaitSync(service.disconnect());
    EXPECT_FALSE(service.session()) << "the instant meeting's session and its room token go with it";
  }
}

TEST_F(LiveKitMeetingServiceTest, OnlyATimedOutConnectIsTriedAgain) {
  MeetingSession session;
  session.slug = QStringLiteral("r");
  session.livekitUrl = QStringLiteral("wss://sfu.example/");
  session.token = kGuestToken;
  struct Case {
    std::deque<std::optional<MediaRoomFailure>> outcomes;
    bool connects;
    int rooms;
  };
  const Case cases[] = {
      {{MediaRoomFailure::TimedOut}, true, 2},
      {{MediaRoomFailure::MediaConnect}, true, 2},
      {{MediaRoomFailure::TimedOut, MediaRoomFailure::TimedOut}, false, 2},
      {{MediaRoomFailure::Refused}, false, 1},
  };
  for (const Case& c : cases) {
    rooms.script->outcomes = c.outcomes;
    const int before = rooms.script->made;
    try {
      awaitSync(service.connect(session));
      EXPECT_TRUE(c.connects);
      EXPECT_TRUE(service.isConnected());
    } catch (const MediaRoomError& e) {
      EXPECT_FALSE(c.connects);
      // The caller gets the last attempt's own failure.
      EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("attempt %1 failed").arg(before + c.rooms));
      EXPECT_EQ(service.room(), nullptr);
    }
    EXPECT_EQ(rooms.script->made - before, c.rooms);
    awaitSync(service.disconnect());
    EXPECT_EQ(rooms.script->alive, 0) << "every failed attempt is disposed and released";
  }
  EXPECT_GT(engine->enumerations, 0) << "the chosen devices are applied before connecting";
}

TEST_F(LiveKitMeetingServiceTest, ConnectAndDisconnectRunOneAfterTheOtherInCallOrder) {
  MeetingSession session;
  session.livekitUrl = QStringLiteral("wss://one/");
  session.token = kGuestToken;
  awaitSync(service.connect(session));
  rooms.script->log.clear();

  // A second connect while the first room is up, and a disconnect behind it: the second tears the first
  // room down before it connects, and the disconnect waits for the second to finish.
  rooms.script->connectGate = Completion();
  MeetingSession second = session.copyWith({.livekitUrl = QStringLiteral("wss://two/")});
  bool connected = false;
  bool disconnected = false;
  auto connectSecond = [&]() -> QCoro::Task<> {
    co_await service.connect(second);
    connected = true;
  };
  auto leave = [&]() -> QCoro::Task<> {
    co_await service.disconnect();
    disconnected = true;
  };
  auto connecting = connectSecond();
  auto leaving = leave();
  ASSERT_TRUE(test::waitUntil([&] { return rooms.script->log.contains(QStringLiteral("connect#2 wss://two/")); }));
  test::settleEvents();
  EXPECT_FALSE(connected);
  EXPECT_FALSE(disconnected);
  rooms.script->connectGate->complete();
  ASSERT_TRUE(test::waitUntil([&] { return disconnected; }));
  EXPECT_TRUE(connected);
  EXPECT_EQ(rooms.script->log,
            QStringList({"camera#1 off", "microphone#1 off", "screen#1 off", "disconnect#1", "dispose#1",
                         "connect#2 wss://two/", "connected#2", "microphone#2 on", "camera#2 on", "camera#2 off",
                         "microphone#2 off", "screen#2 off", "disconnect#2", "dispose#2"}));
  EXPECT_FALSE(service.session().has_value());
  rooms.script->connectGate.reset();

  // A failed connect does not hold up the disconnect behind it; a disconnect without a room clears the
  // session at once.
  rooms.script->outcomes = {MediaRoomFailure::Refused};
  EXPECT_THROW(awaitSync(service.connect(session)), MediaRoomError);
  service.applyMeetingMeta(1, 2);
  awaitSync(service.disconnect());
  EXPECT_FALSE(service.session().has_value());
}

TEST_F(LiveKitMeetingServiceTest, SwitchesThatFailAfterConnectingLeaveTheMeetingGoingOn) {
  rooms.script->microphoneFails = true;
  rooms.script->cameraFails = true;
  MeetingSession session;
  session.livekitUrl = QStringLiteral("wss://one/");
  session.token = kGuestToken;
  awaitSync(service.connect(session));
  EXPECT_TRUE(service.isConnected());
  EXPECT_EQ(service.session(), session);

  MeetingSession none;
  none.token = kGuestToken;
  try {
    awaitSync(service.connect(none));
    ADD_FAILURE() << "connected without an address";
  } catch (const DataException& e) {
    EXPECT_EQ(e.message(), "Could not start meeting");
  }
}

TEST_F(LiveKitMeetingServiceTest, TheTokenTheRoomHoldsNowDecidesTheAdminGrant) {
  MeetingSession session;
  session.livekitUrl = QStringLiteral("wss://one/");
  session.token = kGuestToken;
  EXPECT_EQ(service.currentToken(), QString());
  awaitSync(service.connect(session));
  EXPECT_FALSE(service.hasRoomAdminGrant());
  static_cast<test::FakeMediaRoom*>(service.room())->refreshedToken = QStringLiteral("  ") + kAdminToken;
  EXPECT_EQ(service.currentToken(), kAdminToken);
  EXPECT_TRUE(service.hasRoomAdminGrant());
}

TEST_F(LiveKitMeetingServiceTest, MeetingMetaAndTheMissingMeetingDataComplete) {
  service.applyMeetingMeta(5, 6, QStringLiteral("host"), QStringLiteral("X"));
  EXPECT_FALSE(service.session().has_value()) << "nothing without a session";

  const Json stored = backend.control("POST", QStringLiteral("/meetings/seed"),
                                      {{"organization_id", 7},
                                       {"meetings", {{{"slug", "team"}, {"join_code", "c"}, {"host_user_id", 5},
                                                      {"title", "Team sync"}, {"status", "scheduled"},
                                                      {"settings", {{"waiting_room", true}}}}}}});
  const qint64 id = stored["meetings"][0]["id"].get<qint64>();
  // An exchange that names no meeting: the session finds it among the upcoming meetings.
  reply("/api/meet/team/join/host", {{"message", "no"}}, 403);
  reply("/api/meet/team/exchange", {{"data", {{"url", "wss://x/"}, {"token", kGuestToken.toStdString()}}}});
  awaitSync(service.joinAndConnect(QStringLiteral("Ann"), QStringLiteral("https://127.0.0.1/team?join_code=c")));
  EXPECT_FALSE(service.session()->meetingId.has_value());
  EXPECT_FALSE(service.isCurrentUserHost());
  awaitSync(service.ensureSessionMetadata());
  EXPECT_EQ(service.session()->meetingId, id);
  EXPECT_EQ(service.session()->hostUserId, 5);
  EXPECT_EQ(service.session()->title, "Team sync");
  EXPECT_TRUE(service.session()->waitingRoomEnabled);
  EXPECT_EQ(service.session()->token, kGuestToken);

  // A complete session asks nothing; the meetings tab's meta completes it further.
  backend.clearRequests();
  awaitSync(service.ensureSessionMetadata());
  EXPECT_TRUE(backend.requests().empty());
  service.applyMeetingMeta(101, std::nullopt, QStringLiteral("host"));
  EXPECT_TRUE(service.isCurrentUserHost());
  EXPECT_EQ(service.session()->title, "Team sync") << "an empty title keeps the session's";

  // A meeting the endpoint does not know: logged, the session stays as it was.
  awaitSync(service.disconnect());
  MeetingSession unknown;
  unknown.slug = QStringLiteral("gone");
  unknown.livekitUrl = QStringLiteral("wss://x/");
  unknown.token = kGuestToken;
  awaitSync(service.connect(unknown));
  service.applyMeetingMeta(std::nullopt, 999);
  const MeetingSession before = *service.session();
  awaitSync(service.ensureSessionMetadata());
  EXPECT_EQ(backend.requestsTo(QStringLiteral("/api/organization/7/meetings/999")).size(), 1u);
  EXPECT_EQ(service.session(), before);
}

}  // namespace
}  // namespace tolvane
