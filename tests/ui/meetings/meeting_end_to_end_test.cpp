// The whole program against the backend double and the media-server double: the meetings tab starts an
// instant meeting and the meeting service ends up connected to that meeting's room on the media server.
#include "core/registry.h"
#include "presentation/navigation/routes.h"
#include "doubles/sfu/sfu_double.h"
#include "ui/end_to_end_fixture.h"
#include "presentation/screens/meeting_room/meeting_participant_tile.h"
#include "presentation/screens/meeting_room/meeting_video_stage.h"
#include "presentation/screens/meetings/meetings_controller.h"
#include "services/meetings/livekit_meeting_service.h"
#include "support/test_environment.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QSet>

namespace tolvane::test {
namespace {

// Who is in a room of the media-server double.
QStringList identitiesIn(SfuDouble& sfu, const QString& room) {
  QStringList identities;
  const QJsonValue reply = sfu.control(QStringLiteral("participants"), {{QStringLiteral("room"), room}});
  const QJsonArray list = reply.isArray() ? reply.toArray() : reply.toObject().value(QStringLiteral("participants")).toArray();
  for (const QJsonValue& p : list) identities << p.toObject().value(QStringLiteral("identity")).toString();
  return identities;
}

TEST_F(EndToEnd, TheMeetingsTabStartsAnInstantMeetingInARoomOfTheMediaServer) {
  SfuDouble sfu;
  ASSERT_TRUE(sfu.start()) << sfu.output().toStdString();
  QString control = sfu.url();
  control.replace(QStringLiteral("ws://"), QStringLiteral("http://"));
  backend.control("POST", QStringLiteral("/meetings/media-server"),
                  {{"url", sfu.url().toStdString()}, {"control", (control + QStringLiteral("/control")).toStdString()}});
  backend.control("POST", QStringLiteral("/accounts/permissions"),
                  {{"user_id", 101}, {"permissions", {"meeting.read", "meeting.create"}}});

  toSignIn();
  signIn("avery@example.test", "correct horse");
  ASSERT_TRUE(reach("/nav"));
  goToShell(Routes::meetings);
  ASSERT_TRUE(reach(routePath(Routes::meetings)));
  QPushButton* start = nullptr;
  ASSERT_TRUE(eventually([&] {
    start = window->findChild<QPushButton*>(QStringLiteral("MeetingsStart"));
    return start && start->isVisible();
  }));
  start->click();

  LiveKitMeetingService& meetings = LiveKitMeetingService::instance();
  // The media transports connect in real time, against the room's time limit on the virtual clock: were the
  // clock to run on meanwhile, the limit would pass before the network had a chance.
  ASSERT_TRUE(eventually([&] { return meetings.isConnected(); })) << sfu.output().toStdString();
  ASSERT_TRUE(meetings.session().has_value());
  const QString room = meetings.session()->roomName;
  EXPECT_FALSE(room.isEmpty());
  EXPECT_TRUE(meetings.isCurrentUserHost());
  EXPECT_TRUE(meetings.hasRoomAdminGrant()) << "the host's token administers the room";
  EXPECT_TRUE(eventually([&] { return identitiesIn(sfu, room).contains(QStringLiteral("user-101")); }));
  EXPECT_TRUE(reach(routePath(Routes::meetingRoom)));

  // Leaving the room's page and the room.
  Navigator::main()->back();
  EXPECT_EQ(runToEndAsTimePasses(meetings.disconnect()), QString());
  EXPECT_FALSE(meetings.isConnected());
  EXPECT_TRUE(eventually([&] { return identitiesIn(sfu, room).isEmpty(); }));
  letRequestsEnd();
}

TEST_F(EndToEnd, TheMeetingRoomShowsAParticipantsMovingCameraAndOurOwnMirrored) {
  // The program's camera is its test pattern here (the tests' main asks for it).
  SfuDouble sfu;
  ASSERT_TRUE(sfu.start()) << sfu.output().toStdString();
  QString control = sfu.url();
  control.replace(QStringLiteral("ws://"), QStringLiteral("http://"));
  backend.control("POST", QStringLiteral("/meetings/media-server"),
                  {{"url", sfu.url().toStdString()}, {"control", (control + QStringLiteral("/control")).toStdString()}});
  backend.control("POST", QStringLiteral("/accounts/permissions"),
                  {{"user_id", 101}, {"permissions", {"meeting.read", "meeting.create"}}});
  toSignIn();
  signIn("avery@example.test", "correct horse");
  ASSERT_TRUE(reach("/nav"));
  goToShell(Routes::meetings);
  ASSERT_TRUE(reach(routePath(Routes::meetings)));
  QPushButton* start = nullptr;
  ASSERT_TRUE(eventually([&] {
    start = window->findChild<QPushButton*>(QStringLiteral("MeetingsStart"));
    return start && start->isVisible();
  }));
  start->click();
  LiveKitMeetingService& meetings = LiveKitMeetingService::instance();
  // The media transports connect in real time, against the room's time limit on the virtual clock: were the
  // clock to run on meanwhile, the limit would pass before the network had a chance.
  ASSERT_TRUE(eventually([&] { return meetings.isConnected(); })) << sfu.output().toStdString();
  ASSERT_TRUE(reach(routePath(Routes::meetingRoom)));
  const QString room = meetings.session()->roomName;

  const QJsonValue carol = sfu.control(QStringLiteral("script-join"), {{QStringLiteral("room"), room},
                                                                       {QStringLiteral("identity"), QStringLiteral("carol")},
                                                                       {QStringLiteral("name"), QStringLiteral("Carol")},
                                                                       {QStringLiteral("video"), true}});
  const QString carolSid = carol.toObject().value(QStringLiteral("sid")).toString();
  ASSERT_FALSE(carolSid.isEmpty());
  MeetingVideoStage* stage = nullptr;
  ASSERT_TRUE(eventually([&] {
    stage = window->findChild<MeetingVideoStage*>();
    return stage && stage->tile(carolSid) && stage->tile(carolSid)->videoView();
  })) << "Carol's tile shows her camera";
  MeetingParticipantTile* tile = stage->tile(carolSid);
  EXPECT_FALSE(tile->videoView()->isMirrored());
  // Moving content: the pictures drawn in her tile keep changing.
  QSet<size_t> pictures;
  EXPECT_TRUE(eventually([&] {
    const QImage image = tile->videoView()->currentImage();
    if (!image.isNull()) pictures.insert(qHashBits(image.constBits(), size_t(image.sizeInBytes())));
    return pictures.size() >= 5;
  })) << tile->videoView()->framesReceived() << " pictures arrived";
  EXPECT_FALSE(tile->showsAvatar());

  // Our own camera went on with the meeting: our tile shows it as in a mirror.
  MeetingParticipantTile* own = nullptr;
  ASSERT_TRUE(eventually([&] {
    for (MeetingParticipantTile* t : stage->tiles())
      if (t->sid() != carolSid && t->videoView() && t->videoView()->framesReceived() > 3) own = t;
    return own != nullptr;
  }));
  EXPECT_TRUE(own->videoView()->isMirrored());

  sfu.control(QStringLiteral("script-leave"), {{QStringLiteral("room"), room}, {QStringLiteral("identity"), QStringLiteral("carol")}});
  EXPECT_TRUE(eventually([&] { return !stage->tile(carolSid); }));
  Navigator::main()->back();
  EXPECT_EQ(runToEndAsTimePasses(meetings.disconnect()), QString());
  letRequestsEnd();
}

}  // namespace
}  // namespace tolvane::test
