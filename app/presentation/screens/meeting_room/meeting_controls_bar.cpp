/*
 * Builds the row of meeting controls once and afterwards only refreshes it. A new state is stored
 * whole and then pushed into the controls by one rendering pass, so icons, tooltips, colours and
 * enabled flags are derived in a single place. Presses travel the other way, through the stored
 * actions, and change nothing in the bar itself; the look follows when the owner passes in a new
 * state. Size is handled apart from state: fitting to a width picks a diameter, which also decides
 * the spacing and margins.
 */
#include "presentation/screens/meeting_room/meeting_controls_bar.h"

#include "core/locales/translate.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/screens/meeting_room/meeting_controls.h"
#include "presentation/screens/meeting_room/meeting_room_icons.h"
#include "presentation/screens/meeting_room/meeting_room_palette.h"
#include "presentation/theme/palette.h"

#include <QHBoxLayout>
#include <QPainter>

namespace tolvane {
namespace {

constexpr int kPadding = 8;

}  // namespace

// The round buttons and the layout button get their handlers here once, while the two split
// toggles receive theirs with each render. The handlers test the stored function first, because
// calling an empty std::function throws; an action left unset therefore makes the press do
// nothing.
MeetingControlsBar::MeetingControlsBar(MeetingControlsActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("MeetingControlsBar"));
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(kPadding * 2, kPadding, kPadding * 2, kPadding);
  row_->setSpacing(6);
  mic_ = new MeetingSplitToggle(this);
  mic_->setObjectName(QStringLiteral("MeetingMicToggle"));
  camera_ = new MeetingSplitToggle(this);
  camera_->setObjectName(QStringLiteral("MeetingCameraToggle"));
  share_ = new MeetingRoundAction(meeting_icons::presentToAll, this);
  share_->setObjectName(QStringLiteral("MeetingShareAction"));
  share_->setAction([this] {
    if (actions_.toggleScreenShare) actions_.toggleScreenShare();
  });
  chat_ = new MeetingRoundAction(meeting_icons::chatBubble, this);
  chat_->setObjectName(QStringLiteral("MeetingChatAction"));
  chat_->setToolTip(textOf("meetingChat"));
  chat_->setAction([this] {
    if (actions_.openChat) actions_.openChat();
  });
  people_ = new MeetingRoundAction(meeting_icons::group, this);
  people_->setObjectName(QStringLiteral("MeetingParticipantsAction"));
  people_->setToolTip(textOf("meetingParticipants"));
  people_->setAction([this] {
    if (actions_.openParticipants) actions_.openParticipants();
  });
  layout_ = new MeetingLayoutMenuButton([this](MeetingLayoutMode mode) {
    if (actions_.setLayoutMode) actions_.setLayoutMode(mode);
  }, this);
  record_ = new MeetingRoundAction(meeting_icons::recordDot, this);
  record_->setObjectName(QStringLiteral("MeetingRecordAction"));
  record_->setAction([this] {
    if (actions_.toggleRecording) actions_.toggleRecording();
  });
  leave_ = new MeetingRoundAction(meeting_icons::callEnd, this);
  leave_->setObjectName(QStringLiteral("MeetingLeaveAction"));
  leave_->setToolTip(textOf("leaveMeeting"));
  leave_->setFixedColor(meeting_palette::accentRed());
  leave_->setAction([this] {
    if (actions_.leave) actions_.leave();
  });
  end_ = new MeetingRoundAction(meeting_icons::stopCircle, this);
  end_->setObjectName(QStringLiteral("MeetingEndAction"));
  end_->setToolTip(textOf("endMeeting"));
  end_->setFixedColor(meeting_palette::endRed());
  end_->setAction([this] {
    if (actions_.endMeeting) actions_.endMeeting();
  });
  // The order of this list is the order on screen from left to right.
  for (QWidget* w : std::initializer_list<QWidget*>{mic_, camera_, share_, chat_, people_, layout_, record_, leave_, end_})
    row_->addWidget(w);
  // Both calls reach into the controls and the row, so they have to come after everything above
  // has been created.
  applyDiameter(48);
  render();
}

void MeetingControlsBar::setState(const MeetingControlsState& state) {
  state_ = state;
  render();
}

void MeetingControlsBar::render() {
  const MeetingControlsState& s = state_;
  // Only leaving switches off the whole bar. While the meeting is being ended for everyone, just
  // the leave and end buttons are disabled.
  const bool live = !s.leaving;
  // The tooltip names what a press will do, not the present state: with the microphone on it reads
  // "mute". The same text labels the single menu row, which runs the same action as the main part.
  const QString micTip = textOf(s.micEnabled ? "mute" : "unmute");
  mic_->setState(s.micEnabled ? meeting_icons::mic : meeting_icons::micOff, micTip, textOf("audioOptions"),
                 !s.micEnabled, live, actions_.toggleMicrophone, {{micTip, actions_.toggleMicrophone}});
  const QString cameraTip = textOf(s.cameraEnabled ? "cameraOff" : "cameraOn");
  camera_->setState(s.cameraEnabled ? meeting_icons::videocam : meeting_icons::videocamOff, cameraTip,
                    textOf("videoOptions"), !s.cameraEnabled, live, actions_.toggleCamera,
                    {{cameraTip, actions_.toggleCamera}});
  share_->setIconGlyph(s.screenSharing ? meeting_icons::cancelPresentation : meeting_icons::presentToAll);
  share_->setToolTip(textOf(s.screenSharing ? "stopShare" : "shareScreen"));
  share_->setFixedColor(s.screenSharing ? meeting_palette::accentRed() : meeting_palette::idleGrey());
  share_->setActionEnabled(live);
  // Reading the messages does not remove the highlight while the chat is open: with 0 unread and
  // chatOpen true the button stays highlighted, without a count to show.
  chat_->setHighlighted(s.unreadChat > 0 || s.chatOpen);
  chat_->setBadgeCount(s.unreadChat);
  chat_->setActionEnabled(live);
  people_->setActionEnabled(live);
  layout_->setMode(s.layout);
  layout_->setActionEnabled(live);
  record_->setVisible(s.host);
  record_->setIconGlyph(s.recording ? meeting_icons::stopSquare : meeting_icons::recordDot);
  record_->setToolTip(textOf(s.recording ? "stopRecording" : "recordMeeting"));
  record_->setFixedColor(s.recording ? meeting_palette::accentRed() : meeting_palette::idleGrey());
  record_->setActionEnabled(live);
  // A busy button refuses taps through acceptsTap but keeps its enabled flag, so a running request
  // blocks a second press without greying the button.
  record_->setBusy(s.recordingBusy);
  leave_->setActionEnabled(!s.leaving && !s.endingForEveryone);
  end_->setVisible(s.host);
  end_->setActionEnabled(!s.leaving && !s.endingForEveryone);
  end_->setBusy(s.endingForEveryone);
  // Showing or hiding the host's buttons changes the width the row needs. The diameter stays as it
  // was last chosen, so fitting the new width takes another fitWidth call.
  adjustSize();
}

void MeetingControlsBar::applyDiameter(int diameter) {
  diameter_ = diameter;
  mic_->setControlHeight(diameter);
  camera_->setControlHeight(diameter);
  for (MeetingRoundAction* a : {share_, chat_, people_, record_, leave_, end_}) a->setDiameter(diameter);
  layout_->setDiameter(diameter);
  // Below 48 the gaps and side margins shrink too. With nine visible controls, going from 48 to 42
  // saves 8 gaps of 4 pixels and 2 margins of 8, 48 pixels beyond what the controls give up.
  row_->setSpacing(diameter >= 48 ? 6 : 2);
  row_->setContentsMargins(diameter >= 48 ? kPadding * 2 : kPadding, kPadding, diameter >= 48 ? kPadding * 2 : kPadding,
                           kPadding);
  adjustSize();
}

void MeetingControlsBar::fitWidth(int width) {
  // Starts from the largest size on each call, so the bar grows back when room returns. The size
  // must be applied before sizeHint can measure it. If even 32 is too wide, the bar stays at 32
  // and exceeds the width.
  for (int diameter : {48, 42, 36, 32}) {
    applyDiameter(diameter);
    if (sizeHint().width() <= width) return;
  }
}

void MeetingControlsBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(palette::withOpacity(palette::white(), 0.10), 1));
  p.setBrush(palette::withOpacity(meeting_palette::sheetNavy(), 0.92));
  // The half-pixel inset centres the one-pixel outline inside the widget's edge, where it is
  // neither clipped nor blurred. A bar 64 high gives a pill 63 high with a corner radius of 31.5.
  const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
}

}  // namespace tolvane
