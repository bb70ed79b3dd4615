/*
 * Builds the meeting page and keeps its child widgets in step with the controller. Data flows one
 * way: a watched observable changes, one of the refresh functions reads the controller and hands a
 * complete state to its child widget. User actions flow back through callbacks that call the
 * controller or open a sheet. The waiting banner and the ended overlay sit outside the layouts, so
 * placeFloating positions them by hand whenever sizes or the controls' or banner's state change.
 * The controller is held weakly throughout, and without it refreshes and callbacks do nothing.
 */
#include "presentation/screens/meeting_room/meeting_room_screen.h"

#include "presentation/navigation/navigator.h"
#include "core/observable.h"
#include "presentation/screens/meeting_room/meeting_controls_bar.h"
#include "presentation/screens/meeting_room/meeting_room_controller.h"
#include "presentation/screens/meeting_room/meeting_room_header.h"
#include "presentation/screens/meeting_room/meeting_room_panels.h"
#include "presentation/screens/meeting_room/meeting_sheets.h"
#include "presentation/screens/meeting_room/meeting_video_stage.h"

#include <QPointer>

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tolvane {
namespace {

constexpr int kStageMargin = 12;
constexpr int kBannerMaxWidth = 560;

}  // namespace

MeetingRoomScreen::MeetingRoomScreen(MeetingRoomController& controller, QWidget* parent)
    : QWidget(parent), controller_(&controller) {
  setObjectName(QStringLiteral("MeetingRoomScreen"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#MeetingRoomScreen { background: black; }"));
  // Pairs with the backBlocked connection at the end of this constructor, which turns a refused
  // back action into a question to the controller.
  Navigator::setBlocksBack(this, true);
  // The callbacks below capture this weak pointer by value. It becomes null when the controller is
  // destroyed, so a late click is ignored instead of reaching a dead object.
  QPointer<MeetingRoomController> c(&controller);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  header_ = new MeetingRoomHeader({.back = [c] {
                                     if (c) c->ending().leaveMeeting();
                                   },
                                   .openParticipants = [c] {
                                     if (c) MeetingSheets::showParticipants(*c);
                                   },
                                   .openInvite = [c] {
                                     if (c) MeetingSheets::showInvite(*c);
                                   }},
                                  this);
  column->addWidget(header_);

  body_ = new QWidget(this);
  body_->setObjectName(QStringLiteral("MeetingRoomBody"));
  auto* bodyColumn = new QVBoxLayout(body_);
  // No bottom margin here: the row of floating controls brings its own, 10 above the bar and 12
  // below it.
  bodyColumn->setContentsMargins(kStageMargin, kStageMargin, kStageMargin, 0);
  bodyColumn->setSpacing(0);
  stage_ = new MeetingVideoStage(body_);
  bodyColumn->addWidget(stage_, 1);
  floating_ = new QWidget(body_);
  floating_->setObjectName(QStringLiteral("MeetingFloatingControls"));
  auto* floatingRow = new QHBoxLayout(floating_);
  floatingRow->setContentsMargins(0, 10, 0, 12);
  controls_ = new MeetingControlsBar(
      {.toggleMicrophone = [c] { if (c) c->media().toggleMicrophone(); },
       .toggleCamera = [c] { if (c) c->media().toggleCamera(); },
       .toggleScreenShare = [c] { if (c) c->media().toggleScreenShare(); },
       .openChat = [c] { if (c) MeetingSheets::showChat(*c); },
       .openParticipants = [c] { if (c) MeetingSheets::showParticipants(*c); },
       .setLayoutMode = [c](MeetingLayoutMode mode) { if (c) c->layout().setLayoutMode(mode); },
       .toggleRecording = [c] { if (c) c->recording().toggleRecording(); },
       .leave = [c] { if (c) c->ending().leaveMeeting(); },
       .endMeeting = [c] { if (c) c->ending().endMeetingForEveryone(); }},
      floating_);
  // Equal stretches on both sides keep the bar centred at its own width.
  floatingRow->addStretch(1);
  floatingRow->addWidget(controls_);
  floatingRow->addStretch(1);
  bodyColumn->addWidget(floating_);
  column->addWidget(body_, 1);

  // Floats over the top of the stage, outside the body's layout.
  banner_ = new MeetingWaitingBanner([c](const WaitingParticipant& person) { if (c) c->host().admitWaitingParticipant(person); },
                                     [c] { if (c) MeetingSheets::showParticipants(*c); }, body_);
  // Covers everything, the header included.
  ended_ = new MeetingEndedOverlay([c] { if (c) c->ending().closeEndedMeeting(); }, this);
  // Installed only after the banner and the overlay exist, because the filter runs placeFloating,
  // which uses both. The filter is needed because the layout can resize the body without the
  // screen itself changing size, for instance when the header's height changes.
  body_->installEventFilter(this);

  // The stage reports only a sid, so the participant is looked up in the controller's current
  // list. If that person has left in the meantime, nothing matches and the spotlight stays as it
  // was.
  connect(stage_, &MeetingVideoStage::pinRequested, this, [this](const QString& sid) {
    if (!controller_) return;
    for (const RoomParticipant& p : controller_->participants())
      if (p.sid == sid) controller_->layout().setSpotlightParticipant(p);
  });

  // These are the inputs of refreshStage. A new value read there needs its observable added here,
  // or the stage shows it only after some other change; the same holds for the lists below.
  for (const ObservableBase* source : std::initializer_list<const ObservableBase*>{
           &controller.participantsVersion, &controller.layout().layoutMode, &controller.layout().spotlightSid, &controller.isLeaving,
           &controller.room})
    watch(source, this, [this] { refreshStage(); });
  for (const ObservableBase* source : std::initializer_list<const ObservableBase*>{
           &controller.media().isMicEnabled, &controller.media().isCameraEnabled, &controller.media().isScreenSharing, &controller.isLeaving,
           &controller.ending().isEndingForEveryone, &controller.isHost, &controller.chat().unreadChatCount, &controller.chat().isChatOpen,
           &controller.layout().layoutMode, &controller.recording().isRecording, &controller.recording().isRecordingBusy})
    watch(source, this, [this] { refreshControls(); });
  for (const ObservableBase* source : std::initializer_list<const ObservableBase*>{
           &controller.recording().isRecording, &controller.isHost, &controller.host().waitingParticipants, &controller.participantsVersion,
           &controller.room})
    watch(source, this, [this] { refreshHeader(); });
  for (const ObservableBase* source : std::initializer_list<const ObservableBase*>{
           &controller.isHost, &controller.host().waitingParticipants, &controller.host().admittingIdentity})
    watch(source, this, [this] { refreshBanner(); });
  watch(&controller.ending().endReason, this, [this] {
    if (controller_) ended_->setReason(controller_->ending().endReason());
  });
  if (Navigator* nav = Navigator::main())
    connect(nav, &Navigator::backBlocked, this, [this](QWidget* page) {
      // The signal can name other pages too. Only a refusal by this screen, or by a page that
      // contains it, counts as a request to leave the meeting.
      if (page && (page == this || page->isAncestorOf(this))) requestBack();
    });

  // Fills the children from the current values without waiting for a change. This has to come
  // last, since placeFloating, reached from two of these calls, uses the controls, the banner and
  // the overlay.
  refreshStage();
  refreshControls();
  refreshHeader();
  refreshBanner();
  ended_->setReason(controller.ending().endReason());
}

void MeetingRoomScreen::requestBack() {
  if (controller_) controller_->ending().confirmLeaveFromBack();
}

void MeetingRoomScreen::refreshStage() {
  if (!controller_) return;
  MeetingRoomController& c = *controller_;
  MeetingStageContent content;
  // While the user is leaving, or when there is no room, the content stays without tiles or a
  // video lookup.
  content.blank = c.isLeaving() || !c.room();
  if (!content.blank) {
    const QVector<RoomParticipant> participants = c.participants();
    for (const RoomParticipant& p : participants)
      content.tiles << MeetingStageTile{p, c.displayName(p), c.isLocalParticipant(p)};
    content.chosenMode = c.layout().layoutMode();
    // Resolved against the same list that made the tiles. With no spotlight, mainSid keeps its
    // default.
    if (const auto main = c.layout().resolveSpotlight(participants)) content.mainSid = main->sid;
    // The stage keeps this lookup and may call it after the room is gone, so it holds the room
    // weakly and then answers with no track.
    content.video = [room = QPointer<MediaRoom>(c.room())](const QString& trackSid) -> rtc::TrackPtr {
      return room ? room->videoTrack(trackSid) : nullptr;
    };
  }
  stage_->setContent(std::move(content));
}

void MeetingRoomScreen::refreshControls() {
  if (!controller_) return;
  const MeetingRoomController& c = *controller_;
  controls_->setState({.micEnabled = c.media().isMicEnabled(),
                       .cameraEnabled = c.media().isCameraEnabled(),
                       .screenSharing = c.media().isScreenSharing(),
                       .leaving = c.isLeaving(),
                       .endingForEveryone = c.ending().isEndingForEveryone(),
                       .host = c.isHost(),
                       .unreadChat = c.chat().unreadChatCount(),
                       .chatOpen = c.chat().isChatOpen(),
                       .layout = c.layout().layoutMode(),
                       .recording = c.recording().isRecording(),
                       .recordingBusy = c.recording().isRecordingBusy()});
  placeFloating();
}

void MeetingRoomScreen::refreshHeader() {
  if (!controller_) return;
  const MeetingRoomController& c = *controller_;
  header_->setState({.title = c.meetingTitle(),
                     .subtitle = c.meetBrandSubtitle(),
                     .recording = c.recording().isRecording(),
                     .host = c.isHost(),
                     .waitingCount = static_cast<int>(c.host().waitingParticipants.value().size()),
                     .participantCount = c.participantCount()});
}

void MeetingRoomScreen::refreshBanner() {
  if (!controller_) return;
  const MeetingRoomController& c = *controller_;
  banner_->setState(c.isHost(), c.host().waitingParticipants.value(), c.host().admittingIdentity());
  // Placed again after the state is set, because the banner's height is taken from its size hint.
  placeFloating();
}

void MeetingRoomScreen::resizeEvent(QResizeEvent*) { placeFloating(); }

bool MeetingRoomScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == body_ && event->type() == QEvent::Resize) placeFloating();
  return QWidget::eventFilter(watched, event);
}

// A body 800 wide gives a banner of min(560, 800 - 24 - 24) = 560 at x = 120. A body 400 wide
// gives 352 at x = 24. The clamps to zero keep a very narrow body from producing negative widths.
void MeetingRoomScreen::placeFloating() {
  controls_->fitWidth(std::max(0, body_->width() - 2 * kStageMargin));
  const int bannerWidth = std::min(kBannerMaxWidth, std::max(0, body_->width() - 2 * kStageMargin - 24));
  const int bannerHeight = banner_->sizeHint().height();
  banner_->setGeometry((body_->width() - bannerWidth) / 2, kStageMargin + 12, bannerWidth, bannerHeight);
  // The banner is a child of the body and rises only above the stage and controls. The overlay is
  // a child of the screen, so raising it covers the header and the body with the banner in it.
  banner_->raise();
  ended_->setGeometry(rect());
  ended_->raise();
}

}  // namespace tolvane
