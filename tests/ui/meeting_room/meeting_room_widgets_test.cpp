// The meeting room's pieces fed plain values: the controls bar's states and menus, the stage's arrangements
// and tiles, the header, the waiting banner, the ended panel and the three sheets.
#include "presentation/navigation/motion.h"
#include "presentation/navigation/navigator.h"
#include "meeting_room/meeting_participants.h"
#include "presentation/root_view.h"
#include "presentation/screens/meeting_room/meeting_controls.h"
#include "presentation/screens/meeting_room/meeting_controls_bar.h"
#include "presentation/screens/meeting_room/meeting_participant_tile.h"
#include "presentation/screens/meeting_room/meeting_room_header.h"
#include "presentation/screens/meeting_room/meeting_room_icons.h"
#include "presentation/screens/meeting_room/meeting_room_palette.h"
#include "presentation/screens/meeting_room/meeting_room_panels.h"
#include "presentation/screens/meeting_room/meeting_sheet_views.h"
#include "platform/rtc/video_fit.h"
#include "presentation/screens/meeting_room/meeting_video_stage.h"
#include "presentation/widgets/elided_label.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {
namespace {

using test::person;
using test::Track;

// Fixture for single widgets: no backend, services or controller, only a root view in a window of
// 1100 x 800. Tests hand a widget its state as plain values, act on it, and read the outcome from
// its accessors or from a log that its callbacks fill.
class MeetingRoomWidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With motion off, the checks that follow a click or a state change directly need not wait for
    // a transition to end.
    motion::setEnabled(false);
    window.resize(1100, 800);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    root = new RootView(&window);
    layout->addWidget(root);
    window.show();
  }
  void TearDown() override {
    // Destroys the page and the widget hosted on it before the window goes; the events settled
    // afterwards let deferred deletions finish.
    delete root;
    test::settleEvents();
  }

  // Shows `widget` as the top page of the window.
  template <typename T>
  T* host(T* widget) {
    // Adding the widget to the page's layout makes the page its owner, so callers pass a new
    // object and never delete it. The route must therefore be built only once for a given widget,
    // which holds because each test hosts a single one.
    root->navigator().define({.path = QStringLiteral("/piece"), .build = [widget](const QVariant&) -> QWidget* {
                                auto* page = new QWidget;
                                auto* column = new QVBoxLayout(page);
                                // The stretch above pushes the widget to the bottom of the page,
                                // and the centre alignment keeps it at its own width instead of
                                // stretching it across the page.
                                column->addStretch(1);
                                column->addWidget(widget, 0, Qt::AlignHCenter);
                                return page;
                              }});
    root->navigator().push(QStringLiteral("/piece"));
    test::settleEvents();
    return widget;
  }

  QWidget window;
  RootView* root = nullptr;
};

// Records which actions the bar asks for, in order, as short words. The callbacks hold a plain
// pointer to this object, so it has to be alive at every click.
struct Calls {
  QStringList log;
  MeetingControlsActions actions() {
    // Builds one callback for each word. The inner lambda copies the character pointer, which is
    // fine for the string literals passed here, since they last for the whole program.
    auto note = [this](const char* what) { return [this, what] { log << QString::fromLatin1(what); }; };
    return {.toggleMicrophone = note("mic"),
            .toggleCamera = note("camera"),
            .toggleScreenShare = note("share"),
            .openChat = note("chat"),
            .openParticipants = note("people"),
            .setLayoutMode = [this](MeetingLayoutMode m) { log << QStringLiteral("layout %1").arg(int(m)); },
            .toggleRecording = note("record"),
            .leave = note("leave"),
            .endMeeting = note("end")};
  }
};

// Every `setState` replaces the whole state, so a field left out goes back to its default. That is
// why `.host = true` is repeated wherever the host's buttons matter, and why an empty state clears
// what the previous step set.
TEST_F(MeetingRoomWidgetsTest, ControlsBarFollowsTheMeeting) {
  Calls calls;
  auto* bar = host(new MeetingControlsBar(calls.actions()));

  // Eleven unread: "9+" and highlighted; open chat without unread stays highlighted.
  bar->setState({.unreadChat = 11});
  EXPECT_EQ(bar->chat()->badgeText(), QStringLiteral("9+"));
  EXPECT_TRUE(bar->chat()->isHighlighted());
  bar->setState({.unreadChat = 0, .chatOpen = true});
  EXPECT_EQ(bar->chat()->badgeText(), QString());
  EXPECT_TRUE(bar->chat()->isHighlighted());
  bar->setState({});
  EXPECT_FALSE(bar->chat()->isHighlighted());

  // Host-only controls.
  EXPECT_TRUE(bar->record()->isHidden());
  EXPECT_TRUE(bar->endMeeting()->isHidden());
  bar->setState({.host = true});
  EXPECT_FALSE(bar->record()->isHidden());
  EXPECT_FALSE(bar->endMeeting()->isHidden());

  // A recording change in progress: spinner, taps ignored.
  bar->setState({.host = true, .recordingBusy = true});
  EXPECT_TRUE(bar->record()->isBusy());
  // The click on the busy button must leave no entry. The same click is repeated once the bar is
  // no longer busy and must be logged then, which shows that the callback itself is connected.
  bar->record()->click();
  EXPECT_FALSE(calls.log.contains(QStringLiteral("record")));
  bar->setState({.host = true, .recording = true});
  bar->record()->click();
  EXPECT_TRUE(calls.log.contains(QStringLiteral("record")));
  EXPECT_EQ(bar->record()->toolTip(), QStringLiteral("Stop recording"));
  EXPECT_EQ(bar->record()->fillColor(), meeting_palette::accentRed());

  // Ending for everyone: leave and end disabled, end shows a spinner.
  calls.log.clear();
  bar->setState({.endingForEveryone = true, .host = true});
  EXPECT_FALSE(bar->leave()->isActionEnabled());
  EXPECT_FALSE(bar->endMeeting()->isActionEnabled());
  EXPECT_TRUE(bar->endMeeting()->isBusy());
  bar->leave()->click();
  bar->endMeeting()->click();
  EXPECT_TRUE(calls.log.isEmpty());

  // Microphone off: muted red, crossed out, "Unmute" on the part and in the menu.
  bar->setState({.micEnabled = false});
  EXPECT_TRUE(bar->microphone()->isOff());
  EXPECT_EQ(bar->microphone()->iconGlyph(), meeting_icons::micOff);
  EXPECT_EQ(bar->microphone()->mainPart()->toolTip(), QStringLiteral("Unmute"));
  bar->microphone()->chevron()->click();
  ASSERT_TRUE(bar->microphone()->isMenuOpen());
  // The menu's one row does the same as the main part. The row adds the first "mic" and closes the
  // menu; the press on the main part adds the second, hence a log of two.
  ASSERT_EQ(bar->microphone()->menuRows().size(), 1);
  EXPECT_EQ(bar->microphone()->menuRows().first()->text(), QStringLiteral("Unmute"));
  bar->microphone()->menuRows().first()->click();
  EXPECT_FALSE(bar->microphone()->isMenuOpen());
  EXPECT_EQ(calls.log, QStringList{QStringLiteral("mic")});
  bar->microphone()->mainPart()->click();
  EXPECT_EQ(calls.log.size(), 2);

  // Layout: blue while a non-auto mode is chosen; the menu's footer names the mode.
  bar->setState({.layout = MeetingLayoutMode::Spotlight});
  EXPECT_TRUE(bar->layoutButton()->isBlue());
  EXPECT_EQ(bar->layoutButton()->toolTip(), QStringLiteral("Adjust view \u2014 Spotlight"));
  bar->layoutButton()->click();
  ASSERT_TRUE(bar->layoutButton()->isMenuOpen());
  auto* footer = bar->layoutButton()->menu()->findChild<QLabel*>(QStringLiteral("MeetingLayoutMenuFooter"));
  ASSERT_TRUE(footer);
  EXPECT_EQ(footer->text(), QStringLiteral("Current: Spotlight"));
  // The rows are read in the order they were created: Auto is first and Sidebar is the fourth,
  // which is clicked further down.
  const auto rows = bar->layoutButton()->menu()->findChildren<QPushButton*>(QStringLiteral("MeetingLayoutMenuRow"));
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows[0]->text(), QStringLiteral("Auto"));
  // Each name starts at the row's left; the chosen one's check mark stands at the right edge, apart from it.
  for (QPushButton* row : rows) {
    // The row is drawn into an image because the position of the text cannot be asked from the
    // button. The columns counted below are image pixels, which match widget coordinates at a
    // device pixel ratio of 1.
    const QImage drawn = row->grab().toImage();
    // Counts nearly white pixels, above 200 of 255, between two columns. This works because text
    // is light on a dark row. The bounds are clamped to the image, so a row narrower than the
    // asked range is not read outside its edges.
    const auto brightIn = [&](int fromX, int toX) {
      int bright = 0;
      for (int y = 0; y < drawn.height(); ++y)
        for (int x = std::max(0, fromX); x < std::min(drawn.width(), toX); ++x)
          if (qGray(drawn.pixel(x, y)) > 200) ++bright;
      return bright;
    };
    SCOPED_TRACE(row->text().toStdString());
    EXPECT_GT(brightIn(0, 40), 0) << "the name at the left";
    // The tick is a child label that exists only on the chosen row, so its mere presence is
    // compared with the row's name.
    auto* tick = row->findChild<QLabel*>(QStringLiteral("MeetingMenuRowTick"));
    EXPECT_EQ(tick != nullptr, row->text() == QStringLiteral("Spotlight"));
    if (tick) {
      // The tick must end within 16 pixels of the row's right edge: in a row 200 wide, its last
      // column has to be 184 or more.
      EXPECT_GE(tick->geometry().right(), row->width() - 16);
      // The name starts 14 pixels in. With a name 60 wide the text ends at 74, and the tick may
      // not begin before 83, which keeps more than 8 pixels between them.
      const int textEnd = 14 + row->fontMetrics().horizontalAdvance(row->text());
      EXPECT_GT(tick->geometry().left(), textEnd + 8);
    } else {
      // On the other rows the last 40 columns hold no bright pixel at all, so neither a tick nor a
      // name that runs too far can be there.
      EXPECT_EQ(brightIn(row->width() - 40, row->width()), 0) << "nothing at the right";
    }
  }
  // Choosing a row closes the menu and reports the mode as a value. The bar does not take the mode
  // over by itself; the blue mark follows the state given to it.
  rows[3]->click();
  EXPECT_FALSE(bar->layoutButton()->isMenuOpen());
  EXPECT_EQ(calls.log.last(), QStringLiteral("layout %1").arg(int(MeetingLayoutMode::Sidebar)));
  bar->setState({});
  EXPECT_FALSE(bar->layoutButton()->isBlue());

  // Leaving: everything disabled; menus do not open.
  calls.log.clear();
  bar->setState({.leaving = true, .host = true});
  // These six share one button type and are checked alike. The microphone and layout buttons open
  // menus, so they are tried separately below.
  for (MeetingRoundAction* a : {bar->screenShare(), bar->chat(), bar->participants(), bar->record(), bar->leave(),
                                bar->endMeeting()}) {
    EXPECT_FALSE(a->isActionEnabled());
    a->click();
  }
  bar->microphone()->chevron()->click();
  bar->layoutButton()->click();
  EXPECT_FALSE(bar->microphone()->isMenuOpen());
  EXPECT_FALSE(bar->layoutButton()->isMenuOpen());
  EXPECT_TRUE(calls.log.isEmpty());

  // Narrow windows shrink the controls to fit.
  bar->setState({.host = true});
  // The host's state is used since it also shows the record and end buttons, which makes the bar
  // wider. The size hint has to come down to the given width, as that is what a layout asks for.
  bar->fitWidth(456);
  EXPECT_LE(bar->sizeHint().width(), 456);
}

TEST_F(MeetingRoomWidgetsTest, StageArrangesAndKeepsTiles) {
  auto* stage = new MeetingVideoStage;
  // A fixed size of 1000 x 600 makes the exact rectangles below possible, whatever the window
  // leaves free.
  stage->setFixedSize(1000, 600);
  host(stage);
  // Marks the first participant in the list as the local user, so `me` has to come first in every
  // call.
  auto tiles = [](std::initializer_list<RoomParticipant> list) {
    QVector<MeetingStageTile> t;
    bool first = true;
    for (const RoomParticipant& p : list) {
      t << MeetingStageTile{p, p.name, first};
      first = false;
    }
    return t;
  };
  const RoomParticipant me = person(QStringLiteral("PA"), QStringLiteral("Ann"), Track::Off, Track::On);
  const RoomParticipant bo = person(QStringLiteral("PB"), QStringLiteral("Bo"), Track::On, Track::Off);
  const RoomParticipant cy = person(QStringLiteral("PC"), QStringLiteral(""), Track::On, Track::On, Track::On);

  // An empty list shows the waiting text only while the stage is not blank. The last step of this
  // test gives people together with `blank` and gets neither tiles nor text.
  stage->setContent({.blank = false, .tiles = {}});
  EXPECT_TRUE(stage->showsWaitingText());

  stage->setContent({.blank = false, .tiles = tiles({me})});
  EXPECT_FALSE(stage->showsWaitingText());
  ASSERT_TRUE(stage->tile(QStringLiteral("PA")));
  EXPECT_EQ(stage->tile(QStringLiteral("PA"))->geometry(), QRect(0, 0, 1000, 600));
  EXPECT_EQ(stage->tile(QStringLiteral("PA"))->shownName(), QStringLiteral("Ann (You)"));
  EXPECT_TRUE(stage->tile(QStringLiteral("PA"))->showsMutedMark());
  ASSERT_TRUE(stage->tile(QStringLiteral("PA"))->videoView());
  // The user's own camera is mirrored, as in a mirror; a shared screen further down is not,
  // because its text would be unreadable.
  EXPECT_TRUE(stage->tile(QStringLiteral("PA"))->videoView()->isMirrored());
  // Remembered to show that a change of layout moves the tile and its view instead of building new
  // ones, which would interrupt the picture.
  MeetingVideoView* myView = stage->tile(QStringLiteral("PA"))->videoView();

  // Two: sidebar, the second as main (the stage takes the main sid it is given).
  stage->setContent({.blank = false, .tiles = tiles({me, bo}), .mainSid = QStringLiteral("PB")});
  EXPECT_EQ(stage->shownMode(), MeetingLayoutMode::Sidebar);
  EXPECT_EQ(stage->mainSid(), QStringLiteral("PB"));
  EXPECT_TRUE(stage->tile(QStringLiteral("PA"))->isCompact());
  // The main tile takes 790 of the 1000 pixels and the full height; the other 210 are left for the
  // gap and the strip at the side.
  EXPECT_EQ(stage->tile(QStringLiteral("PB"))->geometry(), QRect(0, 0, 790, 600));
  EXPECT_TRUE(stage->tile(QStringLiteral("PB"))->showsAvatar());
  EXPECT_EQ(stage->tile(QStringLiteral("PB"))->avatarText(), QStringLiteral("B"));
  // The user's tile kept its video view through the change.
  EXPECT_EQ(stage->tile(QStringLiteral("PA"))->videoView(), myView);

  // A tap on a strip tile asks to pin it; a tap on the main tile does not.
  QStringList pinned;
  QObject::connect(stage, &MeetingVideoStage::pinRequested, stage, [&](const QString& sid) { pinned << sid; });
  // PA sits in the strip and PB is the main tile, so of the two clicks only the first may reach
  // the log.
  QTest::mouseClick(stage->tile(QStringLiteral("PA")), Qt::LeftButton);
  QTest::mouseClick(stage->tile(QStringLiteral("PB")), Qt::LeftButton);
  EXPECT_EQ(pinned, QStringList{QStringLiteral("PA")});

  // Three with a share: spotlight, the sharer as main; its tile shows the share, and an empty name reads "?".
  stage->setContent({.blank = false, .tiles = tiles({me, bo, cy}), .mainSid = QStringLiteral("PC")});
  EXPECT_EQ(stage->shownMode(), MeetingLayoutMode::Spotlight);
  // The main tile is 480 high, then come a gap of 10 and a strip of 110, which begins at 490:
  // together the stage's 600.
  EXPECT_EQ(stage->tile(QStringLiteral("PC"))->geometry(), QRect(0, 0, 1000, 480));
  ASSERT_TRUE(stage->tile(QStringLiteral("PC"))->videoView());
  // PC has the camera and a share on at once. The key names the share, so the share wins the tile.
  EXPECT_EQ(stage->tile(QStringLiteral("PC"))->videoView()->key(), QStringLiteral("PC-PC-screen"));
  EXPECT_FALSE(stage->tile(QStringLiteral("PC"))->videoView()->isMirrored());
  EXPECT_EQ(stage->tile(QStringLiteral("PC"))->avatarText(), QStringLiteral("?"));
  EXPECT_EQ(stage->strip()->geometry(), QRect(0, 490, 1000, 110));

  // Tiled by choice: 2 x 2 with the last cell empty; someone leaving loses their tile.
  stage->setContent({.blank = false, .tiles = tiles({me, bo, cy}), .chosenMode = MeetingLayoutMode::Tiled});
  // With gaps of 10, a cell is (1000 - 10) / 2 = 495 wide and (600 - 10) / 2 = 295 high. PC is
  // third, so it opens the second row at x = 0 and y = 295 + 10 = 305.
  EXPECT_EQ(stage->tile(QStringLiteral("PC"))->geometry(), QRect(0, 305, 495, 295));
  // No mode is chosen here, so the stage is automatic again; the tile of the person missing from
  // the new list has to go with it.
  stage->setContent({.blank = false, .tiles = tiles({me, bo})});
  EXPECT_FALSE(stage->tile(QStringLiteral("PC")));

  // Leaving: empty.
  stage->setContent({.blank = true, .tiles = tiles({me, bo})});
  EXPECT_TRUE(stage->tiles().isEmpty());
  EXPECT_FALSE(stage->showsWaitingText());
}

// A local camera track of the test pattern at `size`, 15 pictures a second.
rtc::TrackPtr ownCamera(QSize size) {
  auto camera = std::make_shared<rtc::MediaStreamTrack>(QStringLiteral("video"), rtc::MediaStreamTrack::Origin::Local);
  rtc::VideoSourceChoice pattern;
  pattern.maxWidth = size.width();
  // The limits serve as the picture's size: the tests below compare what arrives with exactly the
  // size passed in here.
  pattern.maxHeight = size.height();
  pattern.maxFps = 15;
  camera->setVideoSource(pattern);
  return camera;
}

// The room's media: `camera` for Ann's ("PA") camera publication, nothing for anyone else's.
MeetingVideoLookup onlyOurCamera(const rtc::TrackPtr& camera) {
  // The lookup is asked by publication, not by participant, and a null track means there is no
  // media to draw. The track is captured by value, so the lookup keeps it alive as long as any
  // copy of it exists.
  return [camera](const QString& sid) { return sid == QLatin1String("PA-cam") ? camera : rtc::TrackPtr(); };
}

TEST_F(MeetingRoomWidgetsTest, StageDrawsTheRoomsVideoAndKeepsItThroughLayoutChanges) {
  auto* stage = new MeetingVideoStage;
  stage->setFixedSize(1000, 600);
  host(stage);
  // Our camera: a local track of the test pattern, previewed from its source.
  const rtc::TrackPtr camera = ownCamera(QSize(320, 240));
  const RoomParticipant me = person(QStringLiteral("PA"), QStringLiteral("Ann"), Track::On, Track::On);
  const RoomParticipant bo = person(QStringLiteral("PB"), QStringLiteral("Bo"), Track::On, Track::On);
  // Bo's camera is announced but not yet subscribed: no media, so his tile shows his avatar.
  const MeetingVideoLookup media = onlyOurCamera(camera);
  const QVector<MeetingStageTile> both{{me, me.name, true}, {bo, bo.name, false}};
  // The lookup is part of the content and has to be passed again at each change, just like the
  // mode and the main tile.
  stage->setContent({.blank = false, .tiles = both, .chosenMode = MeetingLayoutMode::Tiled, .video = media});
  MeetingVideoView* view = stage->tile(QStringLiteral("PA"))->videoView();
  ASSERT_TRUE(view);
  // The view holds the very track that the lookup returned, not a copy of it.
  EXPECT_EQ(view->track(), camera);
  EXPECT_TRUE(view->isMirrored());
  EXPECT_TRUE(stage->tile(QStringLiteral("PB"))->showsAvatar());
  // More than three pictures show a running stream and not a single still one. At 15 a second, the
  // fourth is there after roughly a quarter of a second.
  ASSERT_TRUE(test::waitUntil([&] { return view->framesReceived() > 3; })) << "our camera's pictures reach the tile";
  EXPECT_EQ(view->currentImage().size(), QSize(320, 240));

  // Spotlight on Bo: our tile moves to the strip with the same view, still showing pictures.
  stage->setContent({.blank = false, .tiles = both, .chosenMode = MeetingLayoutMode::Spotlight,
                     .mainSid = QStringLiteral("PB"), .video = media});
  EXPECT_TRUE(stage->tile(QStringLiteral("PA"))->isCompact());
  EXPECT_EQ(stage->tile(QStringLiteral("PA"))->videoView(), view);
  // The counter goes on from its old value because the view is the same object, so new pictures
  // are counted from here. This shows the stream still runs after the move, which an unchanged
  // pointer alone would not.
  const int shown = view->framesReceived();
  EXPECT_TRUE(test::waitUntil([&] { return view->framesReceived() > shown + 3; }));

  // The camera off: the view goes and the avatar is back.
  const RoomParticipant off = person(QStringLiteral("PA"), QStringLiteral("Ann"), Track::On, Track::Off);
  // The lookup still has a track for Ann's camera, yet the view must go: the participant's own
  // camera state decides, not whether media happens to be available.
  stage->setContent({.blank = false, .tiles = {{off, off.name, true}, {bo, bo.name, false}}, .video = media});
  EXPECT_FALSE(stage->tile(QStringLiteral("PA"))->videoView());
  EXPECT_TRUE(stage->tile(QStringLiteral("PA"))->showsAvatar());
  // The source would otherwise go on producing pictures for as long as something holds the track.
  camera->stop();
}

TEST_F(MeetingRoomWidgetsTest, TilePicturesComeAtTheTilesSizeAndFollowAResize) {
  auto* stage = new MeetingVideoStage;
  // Much smaller than the 1280 x 720 source, so the pictures have to be scaled down to fit.
  stage->setFixedSize(480, 300);
  host(stage);
  const rtc::TrackPtr camera = ownCamera(QSize(1280, 720));
  const RoomParticipant me = person(QStringLiteral("PA"), QStringLiteral("Ann"), Track::On, Track::On);
  const MeetingVideoLookup media = onlyOurCamera(camera);
  stage->setContent({.blank = false, .tiles = {{me, me.name, true}}, .chosenMode = MeetingLayoutMode::Tiled, .video = media});
  MeetingVideoView* view = stage->tile(QStringLiteral("PA"))->videoView();
  ASSERT_TRUE(view);
  // What covers the view with the picture's shape kept: the painter has nothing left to scale.
  const auto pictureFitsTheView = [view] {
    return view->currentImage().size() == rtc::VideoFit::fittedSize(QSize(1280, 720), view->shownSize());
  };
  ASSERT_TRUE(test::waitUntil(pictureFitsTheView)) << view->currentImage().width() << "x" << view->currentImage().height();
  // Shows that the picture was made smaller before it reached the view, and not merely painted
  // smaller.
  EXPECT_LT(view->currentImage().width(), 1280);
  const QSize small = view->currentImage().size();

  // A larger window: pictures of the larger size follow, so the tile is sharp again.
  stage->setFixedSize(1000, 640);
  // Both conditions are needed. Until the new layout has taken effect, the old picture still fits
  // the old view, and the fit alone would be true at once.
  ASSERT_TRUE(test::waitUntil([&] { return view->currentImage().size() != small && pictureFitsTheView(); }))
      << view->currentImage().width() << "x" << view->currentImage().height();
  EXPECT_GT(view->currentImage().width(), small.width());
  EXPECT_TRUE(view->isMirrored());
  camera->stop();
}

TEST_F(MeetingRoomWidgetsTest, HeaderBannerAndEndedPanel) {
  QStringList log;
  auto* header = host(new MeetingRoomHeader({.back = [&] { log << "back"; },
                                             .openParticipants = [&] { log << "people"; },
                                             .openInvite = [&] { log << "invite"; }}));
  header->setState({.title = QStringLiteral("<b>Weekly</b>"), .subtitle = QStringLiteral("Tolvane Meet"),
                    .participantCount = 3});
  EXPECT_EQ(header->title()->text(), QStringLiteral("<b>Weekly</b>"));
  // The application's icon, not the stand-in square.
  const QLabel* icon = header->findChild<QLabel*>(QStringLiteral("MeetingHeaderIcon"));
  ASSERT_TRUE(icon);
  EXPECT_TRUE(icon->styleSheet().isEmpty()) << icon->styleSheet().toStdString();
  const QImage shown = icon->pixmap().toImage();
  ASSERT_FALSE(shown.isNull());
  // Samples one pixel in the middle column, three rows above the last one. A strong red part there
  // tells the icon apart from an empty or dark picture.
  EXPECT_GT(shown.pixelColor(shown.width() / 2, shown.height() - 4).red(), 150) << "the icon's own colour";
  EXPECT_TRUE(header->recordingBadge()->isHidden());
  EXPECT_TRUE(header->waitingButton()->isHidden());
  EXPECT_EQ(header->participantsButton()->text(), QStringLiteral("3"));
  // The title is left out here and so falls back to its default; only the badge and the two counts
  // matter in this step.
  header->setState({.recording = true, .host = true, .waitingCount = 2, .participantCount = 3});
  EXPECT_FALSE(header->recordingBadge()->isHidden());
  EXPECT_EQ(header->waitingButton()->text(), QStringLiteral("2"));
  // Not host: no waiting count, whatever the list holds.
  header->setState({.host = false, .waitingCount = 2});
  EXPECT_TRUE(header->waitingButton()->isHidden());
  header->backButton()->click();
  header->participantsButton()->click();
  header->inviteButton()->click();
  EXPECT_EQ(log, (QStringList{"back", "people", "invite"}));

  WaitingParticipant alice;
  alice.guestName = QStringLiteral("Alice");
  alice.livekitIdentity = QStringLiteral("guest-a");
  WaitingParticipant bob;
  bob.guestName = QStringLiteral("Bob");
  bob.livekitIdentity = QStringLiteral("guest-b");
  QStringList admitted;
  // The banner is built on the stack and never shown in the window, so the test reads its decision
  // from `shouldShow` and not from actual visibility.
  MeetingWaitingBanner banner([&](const WaitingParticipant& p) { admitted << p.identity(); }, [&] { log << "sheet"; });
  banner.setState(true, {alice}, std::nullopt);
  EXPECT_EQ(banner.line(), QStringLiteral("Alice is waiting to join"));
  // The line names the first person and counts the rest: three entries give "+2". Entries are
  // counted as they come, so Bob appearing twice counts twice.
  banner.setState(true, {alice, bob, bob}, std::nullopt);
  EXPECT_EQ(banner.line(), QStringLiteral("Alice +2 waiting"));
  // The button admits the first person in the list, the one the line names.
  banner.admitButton()->click();
  EXPECT_EQ(admitted, QStringList{QStringLiteral("guest-a")});
  // Passing the first person's identity marks the admission as running. The click that follows
  // must not ask again, so the list of admitted people stays at one.
  banner.setState(true, {alice, bob}, QStringLiteral("guest-a"));
  EXPECT_TRUE(banner.isAdmitting());
  banner.admitButton()->click();
  EXPECT_EQ(admitted.size(), 1);
  // Alice has been let in and no admission is running: the line moves on to Bob and the button is
  // free again.
  banner.setState(true, {bob}, std::nullopt);
  EXPECT_EQ(banner.line(), QStringLiteral("Bob is waiting to join"));
  EXPECT_FALSE(banner.isAdmitting());
  // Either reason alone hides the banner: not being host although someone waits, or being host
  // with nobody waiting.
  banner.setState(false, {alice}, std::nullopt);
  EXPECT_FALSE(banner.shouldShow());
  banner.setState(true, {}, std::nullopt);
  EXPECT_FALSE(banner.shouldShow());

  int closes = 0;
  MeetingEndedOverlay ended([&] { ++closes; });
  ended.setReason(MeetingEndReason::Removed);
  EXPECT_EQ(ended.titleText(), QStringLiteral("Host removed you"));
  EXPECT_EQ(ended.subtitleText(), QStringLiteral("You were removed from this meeting by the host."));
  EXPECT_EQ(ended.badgeIcon(), meeting_icons::personRemove);
  // The countdown bar starts full. Nothing here starts it, so the value stays at exactly 1.
  EXPECT_DOUBLE_EQ(ended.progress(), 1.0);
  ended.setReason(MeetingEndReason::Ended);
  EXPECT_EQ(ended.titleText(), QStringLiteral("Meeting ended"));
  EXPECT_EQ(ended.badgeIcon(), meeting_icons::callEnd);
  // The button only reports the wish to close through the callback; leaving the page is up to
  // whoever supplied it.
  ended.backButton()->click();
  EXPECT_EQ(closes, 1);
}

// Stands in for the controller's send. The text is taken by value so that it lives in the
// coroutine's frame, and `sent` must outlive the call.
QCoro::Task<> recordSend(QStringList* sent, QString text) {
  *sent << text;
  // This statement is what makes the function a coroutine; without it there would be no task to
  // return.
  co_return;
}

TEST_F(MeetingRoomWidgetsTest, ChatSheetShowsPlainTextAndClearsAfterSending) {
  QStringList sent;
  // The lambda only forwards to the free coroutine and is not one itself, so no coroutine frame
  // depends on the lambda's captures staying alive.
  auto* sheet = host(new MeetingChatSheet([&](QString text) { return recordSend(&sent, text); }));
  EXPECT_TRUE(sheet->showsEmptyText());
  sheet->setMessages({{QStringLiteral("Bo"), QStringLiteral("<i>hi</i>"), false},
                      {QStringLiteral("Ann"), QStringLiteral("hello"), true}});
  EXPECT_FALSE(sheet->showsEmptyText());
  EXPECT_EQ(sheet->shownTexts(), (QStringList{"<i>hi</i>", "hello"}));
  // Plain text keeps markup typed by another participant visible as characters instead of letting
  // the label interpret it.
  for (QLabel* l : sheet->findChildren<QLabel*>(QStringLiteral("MeetingChatText"))) EXPECT_EQ(l->textFormat(), Qt::PlainText);

  sheet->field()->setText(QStringLiteral("  typed  "));
  sheet->sendButton()->click();
  // The field is emptied after the send task has finished, not within the click, so the test waits
  // for it. The field becoming empty also means the text has been recorded.
  ASSERT_TRUE(test::waitUntil([&] { return sheet->field()->text().isEmpty(); }));
  // The text goes as typed; the controller trims it.
  EXPECT_EQ(sent, QStringList{QStringLiteral("  typed  ")});
  sheet->field()->setText(QStringLiteral("again"));
  // Return goes the same way as the button, so a second entry in the list is enough to prove it.
  QTest::keyClick(sheet->field(), Qt::Key_Return);
  ASSERT_TRUE(test::waitUntil([&] { return sent.size() == 2; }));
}

TEST_F(MeetingRoomWidgetsTest, ParticipantsSheetHostTools) {
  QStringList log;
  auto* sheet = host(new MeetingParticipantsSheet(
      {.admit = [&](const WaitingParticipant& p) { log << "admit " + p.identity(); },
       .moderate = [&](const RoomParticipant& p, HostParticipantAction a) {
         // Writes the action's number and the participant's sid, so that one line shows both what
         // was chosen and for whom.
         log << QStringLiteral("%1 %2").arg(int(a)).arg(p.sid);
       }}));
  const RoomParticipant me = person(QStringLiteral("PA"), QStringLiteral("Ann"));
  const RoomParticipant bo = person(QStringLiteral("PB"), QStringLiteral("Bo"), Track::Off, Track::Off);
  const RoomParticipant cy = person(QStringLiteral("PC"), QStringLiteral("Cy"));
  WaitingParticipant alice;
  alice.guestName = QStringLiteral("Alice");
  alice.livekitIdentity = QStringLiteral("guest-a");
  WaitingParticipant dan;
  dan.guestName = QStringLiteral("Dan");
  dan.livekitIdentity = QStringLiteral("guest-d");
  // The flag changes only whether Bo and Cy can be moderated. Ann's row never gets that right,
  // since it is the user's own. Cy alone has an active microphone and camera that a host could
  // switch off.
  auto rows = [&](bool host) {
    return QVector<MeetingParticipantRow>{
        {.participant = me, .name = "Ann", .isLocal = true, .micMuted = false, .cameraOn = true},
        {.participant = bo, .name = "Bo", .micMuted = true, .cameraOn = false, .canModerate = host},
        {.participant = cy, .name = "Cy", .micMuted = false, .cameraOn = true, .canModerate = host,
         .hasActiveMic = true, .hasActiveCamera = true}};
  };

  // Not host: no waiting section, no menus.
  sheet->setState({.rows = rows(false), .host = false, .waiting = {alice}});
  EXPECT_EQ(sheet->titleText(), QStringLiteral("Participants (3)"));
  EXPECT_FALSE(sheet->showsWaitingSection());
  EXPECT_FALSE(sheet->menuButton(QStringLiteral("PB")));
  auto* myName = sheet->row(QStringLiteral("PA"))->findChild<ElidedLabel*>(QStringLiteral("MeetingParticipantName"));
  EXPECT_EQ(myName->text(), QStringLiteral("Ann (You)"));
  EXPECT_TRUE(sheet->row(QStringLiteral("PB"))->findChild<QLabel*>(QStringLiteral("MeetingRowMicOff")));
  EXPECT_TRUE(sheet->row(QStringLiteral("PB"))->findChild<QLabel*>(QStringLiteral("MeetingRowCameraOff")));

  // Host: the waiting section, and menus on others' rows only.
  sheet->setState({.rows = rows(true), .host = true, .waiting = {alice, dan}});
  EXPECT_TRUE(sheet->showsWaitingSection());
  EXPECT_FALSE(sheet->menuButton(QStringLiteral("PA")));
  ASSERT_TRUE(sheet->menuButton(QStringLiteral("PB")));
  // Dan is second in the list, so the log shows that each button admits its own person and not
  // simply the first one waiting.
  sheet->admitButton(QStringLiteral("guest-d"))->click();
  EXPECT_EQ(log, QStringList{QStringLiteral("admit guest-d")});

  // Someone being admitted: that person's spinner, the other button still pressable.
  sheet->setState({.rows = rows(true), .host = true, .waiting = {alice, dan}, .admittingIdentity = QStringLiteral("guest-a")});
  EXPECT_TRUE(sheet->showsAdmitSpinner(QStringLiteral("guest-a")));
  EXPECT_TRUE(sheet->admitButton(QStringLiteral("guest-d")));

  // Bo's microphone and camera are off: only removing can be chosen.
  sheet->openHostMenu(QStringLiteral("PB"));
  QList<QAbstractButton*> menu = sheet->hostMenuRows();
  ASSERT_EQ(menu.size(), 3);
  EXPECT_EQ(menu[0]->text(), QStringLiteral("Mute"));
  EXPECT_FALSE(menu[0]->isEnabled());
  EXPECT_FALSE(menu[1]->isEnabled());
  EXPECT_TRUE(menu[2]->isEnabled());
  EXPECT_EQ(menu[2]->text(), QStringLiteral("Remove from meeting"));
  // Choosing an entry reports it and closes the menu at once, after which there are no rows left
  // to list.
  menu[2]->click();
  EXPECT_EQ(log.last(), QStringLiteral("%1 PB").arg(int(HostParticipantAction::Remove)));
  EXPECT_TRUE(sheet->hostMenuRows().isEmpty());

  // While Bo is being removed: a spinner on his row, the other menus disabled.
  sheet->setState({.rows = rows(true), .host = true, .moderatingIdentity = bo.identity});
  EXPECT_TRUE(sheet->showsModerationSpinner(QStringLiteral("PB")));
  ASSERT_TRUE(sheet->menuButton(QStringLiteral("PC")));
  EXPECT_FALSE(sheet->menuButton(QStringLiteral("PC"))->isEnabled());
  EXPECT_FALSE(sheet->showsWaitingSection());
}

// Counts the copies without touching the system clipboard. It finishes without suspending, so the
// sheet can go on to close right after it.
QCoro::Task<> countCopy(int* copies) {
  ++*copies;
  co_return;
}

TEST_F(MeetingRoomWidgetsTest, InviteSheetCopiesThenCloses) {
  int copies = 0;
  int closes = 0;
  auto* sheet = host(new MeetingInviteSheet(QStringLiteral("https://meet.example/j/abc"), [&] { return countCopy(&copies); },
                                            [&] { ++closes; }));
  EXPECT_EQ(sheet->shownLink(), QStringLiteral("https://meet.example/j/abc"));
  sheet->copyButton()->click();
  // Closing follows the copy task, so once a close has been seen, the copy must already have been
  // counted.
  ASSERT_TRUE(test::waitUntil([&] { return closes == 1; }));
  EXPECT_EQ(copies, 1);

  // Without a link there is nothing to copy: the sheet says so in the link's place and disables
  // the button. It is checked without being hosted, as only its state is read.
  MeetingInviteSheet none(QString(), [&] { return countCopy(&copies); }, [&] { ++closes; });
  EXPECT_EQ(none.shownLink(), QStringLiteral("Invite link is not available"));
  EXPECT_FALSE(none.copyButton()->isEnabled());
}

}  // namespace
}  // namespace tolvane
