/*
 * Lays out one or two rows of call buttons and maps the mute, hold, speaker and microphone state
 * onto them. The constructor hands each button its callback and picks its sizes from the compact
 * flag. A tap only runs that callback; what the buttons show comes in separately, through setState
 * and setMicLevel.
 */
#include "presentation/screens/call/call_controls.h"

#include "presentation/screens/call/control_button.h"
#include "presentation/theme/icons.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tolvane {
namespace {

// A stretch before, between and after the buttons shares the spare width equally. The row has no
// parent until addLayout puts it into the column, which then owns it.
QHBoxLayout* evenRow(std::initializer_list<QWidget*> buttons) {
  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  row->addStretch();
  for (QWidget* button : buttons) {
    row->addWidget(button);
    row->addStretch();
  }
  return row;
}

}  // namespace

CallControls::CallControls(CallControlActions actions, bool compact, bool secondRow, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("CallControls"));
  const int diameter = compact ? 52 : 64;
  const int iconSize = compact ? 24 : 28;
  auto make = [&](char32_t icon, const char* label, std::function<void()> action) {
    auto* button = new ControlButton(icon, QString::fromUtf8(label), diameter, iconSize, this);
    button->onTap = std::move(action);
    return button;
  };
  mute_ = make(icons::mic, "Mute", actions.mute);
  hold_ = make(icons::pause, "Hold", actions.hold);
  transfer_ = make(icons::phoneForwarded, "Transfer", actions.transfer);

  auto* column = new QVBoxLayout(this);
  const int side = compact ? 8 : 32;
  column->setContentsMargins(side, 0, side, 0);
  column->setSpacing(compact ? 16 : 24);
  column->addLayout(evenRow({mute_, hold_, transfer_}));
  if (secondRow) {
    keypad_ = make(icons::dialpad, "Keypad", actions.keypad);
    transcription_ = make(icons::recordVoiceOver, "Voice\nTranscription", actions.transcription);
    speaker_ = make(icons::volumeDown, "Speaker", actions.speaker);
    column->addLayout(evenRow({keypad_, transcription_, speaker_}));
  }
}

void CallControls::setState(bool isMuted, bool isOnHold, bool isSpeakerOn, double micLevel) {
  mute_->setLook(isMuted ? icons::micOff : icons::mic, QStringLiteral("Mute"), isMuted);
  // Muting sends the level to zero, so the fill drains from the button instead of staying at the
  // last value heard.
  setMicLevel(isMuted ? 0.0 : micLevel);
  hold_->setLook(isOnHold ? icons::playArrow : icons::pause, isOnHold ? QStringLiteral("Resume") : QStringLiteral("Hold"),
                 isOnHold);
  // The second-row pointers stay null when that row is left out.
  if (speaker_) speaker_->setLook(isSpeakerOn ? icons::volumeUp : icons::volumeDown, QStringLiteral("Speaker"), isSpeakerOn);
}

void CallControls::setMicLevel(double level) { mute_->setLevel(level); }

}  // namespace tolvane
