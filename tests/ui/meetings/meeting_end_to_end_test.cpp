// The whole program against the backend double and the media-server double: the meetings tab starts an
// instant meeting and the meeting service ends up connected to that meeting's room on the media server.
#include "core/registry.h"
#include "core/routes/routes.h"
#include "doubles/sfu/sfu_double.h"
#include "ui/end_to_end_fixture.h"
#include "presentation/screens/meetings/meetings_controller.h"
#include "services/meetings/livekit_meeting_service.h"
#include "support/test_environment.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>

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
  ASSERT_TRUE(eventuallyAsTimePasses([&] { return meetings.isConnected(); })) << sfu.output().toStdString();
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

}  // namespace
}  // namespace tolvane::test
