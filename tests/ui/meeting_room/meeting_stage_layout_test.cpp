/*
 * Checks the pure layout rules of the meeting stage: which mode is used for a given room, where
 * tiles go, which track a tile shows and what the short labels say. Participants come from the
 * shared `person` helper, so no window or media connection is needed. Track state flows from those
 * participants into the mode and video choices, while the geometry tests pass plain counts and
 * sizes. The tests share no state and can run in any order.
 */
#include "meeting_room/meeting_participants.h"
#include "presentation/screens/meeting_room/meeting_stage_layout.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::stage_layout;
using tolvane::test::person;
using tolvane::test::Track;

namespace {

// Builds n participants with sids P0 to P(n-1). `sharer` is a zero-based index: people(3, 2) gives
// P2 a live share, while the default -1 matches no index and leaves everyone without one.
QVector<RoomParticipant> people(int n, int sharer = -1) {
  QVector<RoomParticipant> list;
  for (int i = 0; i < n; ++i)
    list << person(QStringLiteral("P%1").arg(i), QStringLiteral("Person %1").arg(i), Track::On, Track::On,
                   i == sharer ? Track::On : Track::None);
  return list;
}

// Auto depends on head count first, then on a share. Up to one person is Tiled and two are
// Sidebar, share or not; with three, a share turns Tiled into Spotlight. An explicit choice is
// kept whatever the room looks like, as the last three rows show.
TEST(MeetingStageLayout, AutomaticLayoutFollowsTheRoom) {
  struct Case {
    MeetingLayoutMode chosen;
    int count;
    int sharer;
    MeetingLayoutMode expected;
  };
  const Case cases[] = {
      {MeetingLayoutMode::Auto, 0, -1, MeetingLayoutMode::Tiled},
      {MeetingLayoutMode::Auto, 1, -1, MeetingLayoutMode::Tiled},
      {MeetingLayoutMode::Auto, 1, 0, MeetingLayoutMode::Tiled},
      {MeetingLayoutMode::Auto, 2, -1, MeetingLayoutMode::Sidebar},
      {MeetingLayoutMode::Auto, 2, 1, MeetingLayoutMode::Sidebar},
      {MeetingLayoutMode::Auto, 3, -1, MeetingLayoutMode::Tiled},
      {MeetingLayoutMode::Auto, 3, 2, MeetingLayoutMode::Spotlight},
      {MeetingLayoutMode::Auto, 5, -1, MeetingLayoutMode::Tiled},
      {MeetingLayoutMode::Tiled, 3, 2, MeetingLayoutMode::Tiled},
      {MeetingLayoutMode::Spotlight, 1, -1, MeetingLayoutMode::Spotlight},
      {MeetingLayoutMode::Sidebar, 5, -1, MeetingLayoutMode::Sidebar},
  };
  // All rows run through one assertion, so the streamed inputs are what identify a failing row.
  for (const Case& c : cases)
    EXPECT_EQ(effectiveMode(c.chosen, people(c.count, c.sharer)), c.expected)
        << "chosen " << int(c.chosen) << ", " << c.count << " people, sharer " << c.sharer;

  // A share that is muted does not count.
  QVector<RoomParticipant> three = people(3);
  // Replaces P1 in place, keeping its sid and the count of three, so only the state of the share
  // can influence the result.
  three[1] = person(QStringLiteral("P1"), QStringLiteral("Bo"), Track::On, Track::On, Track::Off);
  EXPECT_EQ(effectiveMode(MeetingLayoutMode::Auto, three), MeetingLayoutMode::Tiled);
  // Nor one whose track is not there yet.
  three[1] = person(QStringLiteral("P1"), QStringLiteral("Bo"), Track::On, Track::On, Track::On);
  // This predicate reports every track as absent. Without it the same live share would give
  // Spotlight, as the row with three people and sharer 2 shows, so the Tiled result below comes
  // from the predicate alone.
  const TrackPresent nothingSubscribed = [](const RoomParticipant&, const TrackPublication&) { return false; };
  EXPECT_EQ(effectiveMode(MeetingLayoutMode::Auto, three, nothingSubscribed), MeetingLayoutMode::Tiled);
}

TEST(MeetingStageLayout, TiledGridAndCells) {
  struct Case {
    int count;
    Grid grid;
  };
  // Columns grow before rows and stop at three in these cases: 5 needs 3 x 2, 7 needs 3 x 3, and
  // 10 adds a fourth row instead of a fourth column.
  const Case grids[] = {{1, {1, 1}}, {2, {2, 1}}, {3, {2, 2}}, {4, {2, 2}}, {5, {3, 2}},
                        {6, {3, 2}}, {7, {3, 3}}, {9, {3, 3}}, {10, {3, 4}}};
  for (const Case& c : grids) {
    EXPECT_EQ(tiledGrid(c.count).columns, c.grid.columns) << c.count;
    EXPECT_EQ(tiledGrid(c.count).rows, c.grid.rows) << c.count;
  }

  // Tiles are separated by 10 pixels with no outer margin. Two columns in 1000 give (1000 - 10) /
  // 2 = 495, and two rows in 610 give (610 - 10) / 2 = 300.
  const QSize stage(1000, 610);
  EXPECT_EQ(tiledRects(1, stage), QVector<QRect>{QRect(0, 0, 1000, 610)});
  // The extra parentheses keep the commas inside the braces from being read as separators between
  // macro arguments.
  EXPECT_EQ(tiledRects(2, stage), (QVector<QRect>{QRect(0, 0, 495, 610), QRect(505, 0, 495, 610)}));
  // Three make a 2 x 2 grid with the last cell empty.
  EXPECT_EQ(tiledRects(3, stage),
            (QVector<QRect>{QRect(0, 0, 495, 300), QRect(505, 0, 495, 300), QRect(0, 310, 495, 300)}));
  // Five: 3 columns, 2 rows, the second row's two tiles at the left.
  const QVector<QRect> five = tiledRects(5, QSize(1020, 610));
  // Stops the test on a wrong size, because the lines below index into the list.
  ASSERT_EQ(five.size(), 5);
  EXPECT_EQ(five[0], QRect(0, 0, 333, 300));
  // Widths round down: (1020 - 20) / 3 is 333. The third column starts at 2 * (333 + 10) = 686 and
  // ends one pixel short of the stage edge.
  EXPECT_EQ(five[2], QRect(686, 0, 333, 300));
  EXPECT_EQ(five[3], QRect(0, 310, 333, 300));
  EXPECT_EQ(five[4], QRect(343, 310, 333, 300));
  EXPECT_TRUE(tiledRects(0, stage).isEmpty());
}

TEST(MeetingStageLayout, MainTileAndStrip) {
  const QSize stage(1000, 600);
  const MainAndStrip spotlight = spotlightRects(stage, true);
  // The strip takes a fixed 110 at the bottom and the gap 10, leaving 600 - 110 - 10 = 480 for the
  // main tile.
  EXPECT_EQ(spotlight.main, QRect(0, 0, 1000, 480));
  EXPECT_EQ(spotlight.strip, QRect(0, 490, 1000, 110));
  const MainAndStrip sidebar = sidebarRects(stage, true);
  // Here the strip is a column 200 wide at the right, so the main tile keeps 1000 - 200 - 10 =
  // 790.
  EXPECT_EQ(sidebar.main, QRect(0, 0, 790, 600));
  EXPECT_EQ(sidebar.strip, QRect(800, 0, 200, 600));
  // Alone, the main tile fills the stage.
  EXPECT_EQ(spotlightRects(stage, false).main, QRect(0, 0, 1000, 600));
  EXPECT_TRUE(sidebarRects(stage, false).strip.isEmpty());

  const QVector<RoomParticipant> list = people(3);
  // Dropping the main tile's participant must keep the order of the rest, so the strip runs P0,
  // P2.
  const QVector<RoomParticipant> rest = others(list, QStringLiteral("P1"));
  ASSERT_EQ(rest.size(), 2);
  EXPECT_EQ(rest[0].sid, QStringLiteral("P0"));
  EXPECT_EQ(rest[1].sid, QStringLiteral("P2"));
}

TEST(MeetingStageLayout, PreferredVideoOfATile) {
  struct Case {
    const char* what;
    Track camera;
    Track screen;
    const char* expected;  // track sid, or "" for the avatar
  };
  const Case cases[] = {
      {"camera only", Track::On, Track::None, "A-cam"},
      {"camera and share: the share wins", Track::On, Track::On, "A-screen"},
      {"muted camera", Track::Off, Track::None, ""},
      {"muted camera, live share", Track::Off, Track::On, "A-screen"},
      {"camera, muted share", Track::On, Track::Off, "A-cam"},
      {"nothing", Track::None, Track::None, ""},
  };
  for (const Case& c : cases) {
    // `person` derives track sids from the participant sid, which is why the expected values read
    // A-cam and A-screen.
    const auto video = preferredVideo(person(QStringLiteral("A"), QStringLiteral("Ann"), Track::On, c.camera, c.screen));
    // No video becomes a null QString. Qt compares null and empty strings as equal, so this
    // matches the avatar rows.
    EXPECT_EQ(video ? video->sid : QString(), QString::fromLatin1(c.expected)) << c.what;
  }
  // A camera whose track is not subscribed yet shows the avatar.
  const TrackPresent nothing = [](const RoomParticipant&, const TrackPublication&) { return false; };
  EXPECT_FALSE(preferredVideo(person(QStringLiteral("A"), QStringLiteral("Ann")), nothing));
  // Of two shares, the last.
  RoomParticipant two = person(QStringLiteral("A"), QStringLiteral("Ann"), Track::On, Track::On, Track::On);
  // Appended after the A-screen track, so list order decides between two live shares.
  two.tracks << TrackPublication{.sid = QStringLiteral("A-screen2"), .type = TrackKind::Video,
                                 .source = TrackSource::ScreenShare};
  EXPECT_EQ(preferredVideo(two)->sid, QStringLiteral("A-screen2"));

  TrackPublication camera{.sid = QStringLiteral("c"), .type = TrackKind::Video, .source = TrackSource::Camera};
  TrackPublication screen{.sid = QStringLiteral("s"), .type = TrackKind::Video, .source = TrackSource::ScreenShare};
  // Mirroring needs both the flag and a camera source; a screen share stays unmirrored so that its
  // text remains readable.
  EXPECT_TRUE(mirrorVideo(true, camera));
  EXPECT_FALSE(mirrorVideo(true, screen));
  EXPECT_FALSE(mirrorVideo(false, camera));
  EXPECT_EQ(videoViewKey(QStringLiteral("PA"), QStringLiteral("TR")), QStringLiteral("PA-TR"));
}

TEST(MeetingStageLayout, RoomTexts) {
  // Zero gives no badge text, and counts above 9 collapse to 9+, so 10 and 11 look the same.
  EXPECT_EQ(badgeText(0), QString());
  EXPECT_EQ(badgeText(1), QStringLiteral("1"));
  EXPECT_EQ(badgeText(9), QStringLiteral("9"));
  EXPECT_EQ(badgeText(10), QStringLiteral("9+"));
  EXPECT_EQ(badgeText(11), QStringLiteral("9+"));
  EXPECT_EQ(waitingLine(QStringLiteral("Alice"), 1), QStringLiteral("Alice is waiting to join"));
  // The count includes the named person: 3 waiting means Alice and 2 more.
  EXPECT_EQ(waitingLine(QStringLiteral("Alice"), 3), QStringLiteral("Alice +2 waiting"));
  EXPECT_EQ(avatarLetter(QString()), QStringLiteral("?"));
  EXPECT_EQ(avatarLetter(QStringLiteral("eli")), QStringLiteral("E"));
  EXPECT_EQ(tileName(QStringLiteral("Ann"), true), QStringLiteral("Ann (You)"));
  EXPECT_EQ(tileName(QStringLiteral("Ann"), false), QStringLiteral("Ann"));
  EXPECT_TRUE(isMuted(person(QStringLiteral("A"), {}, Track::Off)));
  // Having no such track at all counts as muted, just like a track that is off.
  EXPECT_TRUE(isMuted(person(QStringLiteral("A"), {}, Track::None)));
  EXPECT_FALSE(isMuted(person(QStringLiteral("A"), {}, Track::On)));
  EXPECT_EQ(meetingLayoutModeLabel(MeetingLayoutMode::Spotlight), QStringLiteral("Spotlight"));
  EXPECT_EQ(meetingEndReasonTitle(MeetingEndReason::Removed), QStringLiteral("Host removed you"));
  EXPECT_EQ(meetingEndReasonTitle(MeetingEndReason::Ended), QStringLiteral("Meeting ended"));
}

}  // namespace
