// The room's data channels against the media-server double: chat with a scripted participant both ways,
// and user packets between two of our rooms on the reliable and the lossy channel.

#include "services/meetings/livekit_room.h"

#include "cache/await_sync.h"
#include "doubles/sfu/sfu_double.h"
#include "rtc/rtc_harness.h"
#include "support/test_environment.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

constexpr auto kDataRoom = "standup";

// Each test gets its own media-server double, started before the body runs. Rooms are locals of
// the test bodies, so they are destroyed before TearDown looks for leftover pipelines.
class LiveKitRoomDataTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sfu.start()) << sfu.output().toStdString(); }
  void TearDown() override {
    // Events still queued after the rooms are gone get their turn first, so the check does not
    // count work that is about to finish.
    test::settleEvents();
    EXPECT_TRUE(test::callPipelinesGone());
  }
  // The script commands address a participant by this room and identity pair; callers add further
  // fields to the returned object, such as "name" for a join or "text" for a message.
  QJsonObject about(const char* identity) const {
    return {{QStringLiteral("room"), QString::fromLatin1(kDataRoom)}, {QStringLiteral("identity"), QString::fromLatin1(identity)}};
  }
  // Returns only after the connect has finished, so callers can use the room at once; a failed
  // connect throws out of here and fails the test.
  std::unique_ptr<LiveKitRoom> join(const char* identity) {
    auto room = std::make_unique<LiveKitRoom>(test::loopbackConfig());
    const QString token = sfu.token(QString::fromLatin1(kDataRoom), QString::fromLatin1(identity), QString::fromLatin1(identity));
    test::awaitSync(room->connect(sfu.url(), token));
    return room;
  }
  // Asks the double afresh on each call, which lets a wait poll it until the message has come
  // through.
  QJsonArray heardBy(const char* identity) { return sfu.control(QStringLiteral("script-heard"), about(identity)).toArray(); }

  test::SfuDouble sfu;
};

TEST_F(LiveKitRoomDataTest, ChatsWithAScriptedParticipantThatComesAndGoes) {
  auto room = join("alice");
  ASSERT_EQ(room->state(), MediaRoomState::Connected);
  // The spies are set up before the scripted join, so that none of carol's signals can be missed.
  QSignalSpy arrived(room.get(), &MediaRoom::participantConnected);
  QSignalSpy departed(room.get(), &MediaRoom::participantDisconnected);
  QSignalSpy texts(room.get(), &MediaRoom::textReceived);
  QJsonObject carol = about("carol");
  carol.insert(QStringLiteral("name"), QStringLiteral("Carol"));
  sfu.control(QStringLiteral("script-join"), carol);
  ASSERT_TRUE(test::waitUntil([&] { return arrived.size() == 1; }));
  EXPECT_EQ(arrived[0][0].value<RoomParticipant>().name, QStringLiteral("Carol"));

  // Long enough for several chunks, with text outside ASCII.
  const QString hello = QStringLiteral("Grüße, Carol! ") + QString(20'000, QLatin1Char('x'));
  // The text is 20,014 characters but 20,016 bytes in UTF-8, because ü and ß take two bytes each;
  // a mix-up of the two lengths would show in the comparison below.
  test::awaitSync(room->sendText(hello, QStringLiteral("lk.chat")));
  ASSERT_TRUE(test::waitUntil([&] { return heardBy("carol").size() == 1; }));
  const QJsonObject heard = heardBy("carol")[0].toObject();
  EXPECT_EQ(heard.value(QStringLiteral("topic")).toString(), QStringLiteral("lk.chat"));
  EXPECT_EQ(heard.value(QStringLiteral("from")).toString(), QStringLiteral("alice"));
  EXPECT_EQ(heard.value(QStringLiteral("text")).toString(), hello);

  QJsonObject say = about("carol");
  say.insert(QStringLiteral("text"), QStringLiteral("hi alice"));
  sfu.control(QStringLiteral("script-say"), say);
  ASSERT_TRUE(test::waitUntil([&] { return texts.size() == 1; }));
  EXPECT_EQ(texts[0][0].toString(), QStringLiteral("lk.chat"));
  EXPECT_EQ(texts[0][1].toString(), QStringLiteral("hi alice"));
  // A text names its sender by identity, whereas the user packets in the next test carry the
  // sender's sid.
  EXPECT_EQ(texts[0][2].toString(), QStringLiteral("carol"));

  sfu.control(QStringLiteral("script-leave"), about("carol"));
  ASSERT_TRUE(test::waitUntil([&] { return departed.size() == 1; }));
  // Carol was the only other participant, so her leaving must empty the list.
  EXPECT_TRUE(room->remoteParticipants().isEmpty());
  test::awaitSync(room->disconnect());
}

TEST_F(LiveKitRoomDataTest, UserPacketsReachTheOtherRoomOnEitherChannel) {
  auto alice = join("alice");
  auto bob = join("bob");
  QSignalSpy received(bob.get(), &MediaRoom::dataReceived);
  const struct {
    bool reliable;
    const char* topic;
  } cases[] = {{true, "reactions"}, {false, "cursor"}};
  for (const auto& c : cases) {
    // The topic is part of the payload, so a packet left over from the reliable case cannot pass
    // for one of the lossy case.
    const QByteArray payload = QByteArray("payload on ") + c.topic;
    // The lossy channel may drop a packet: send until one arrives.
    const auto before = received.size();
    // The count taken before sending is also the index of this case's first packet: with one
    // packet received so far, the loop ends once there are two and the checks read entry 1. The
    // wait's result is ignored because the loop condition looks at the count again.
    for (int attempt = 0; attempt < 20 && received.size() == before; ++attempt) {
      test::awaitSync(alice->publishData(payload, QString::fromLatin1(c.topic), c.reliable));
      test::waitUntil([&] { return received.size() > before; }, 500);
    }
    ASSERT_GT(received.size(), before) << c.topic;
    const auto& got = received[before];
    EXPECT_EQ(got[0].toByteArray(), payload) << c.topic;
    EXPECT_EQ(got[1].toString(), QString::fromLatin1(c.topic));
    EXPECT_EQ(got[2].toString(), alice->localParticipant().sid);
  }
  test::awaitSync(alice->disconnect());
  test::awaitSync(bob->disconnect());
}

// Covers both ends of a room's life: one that never connected and one that has left. The second
// room object is kept after its disconnect so that it can still be called, and the error reaches
// the test through the awaited task.
TEST_F(LiveKitRoomDataTest, NothingGoesOutBeforeTheJoinOrAfterTheLeave) {
  LiveKitRoom room(test::loopbackConfig());
  EXPECT_THROW(test::awaitSync(room.sendText(QStringLiteral("early"), QStringLiteral("lk.chat"))), MediaRoomError);
  auto joined = join("alice");
  test::awaitSync(joined->disconnect());
  EXPECT_THROW(test::awaitSync(joined->publishData("late", QStringLiteral("t"))), MediaRoomError);
}

}  // namespace
}  // namespace tolvane
