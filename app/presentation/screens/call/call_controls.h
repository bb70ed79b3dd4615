#pragma once

// The grid of in-call buttons: Mute, Hold and Transfer, and below them Keypad, Voice Transcription and
// Speaker. The compact form (the call bubble) is smaller and may leave out the second row.

#include <QWidget>

#include <functional>

namespace tolvane {

class ControlButton;

struct CallControlActions {
  std::function<void()> mute;
  std::function<void()> hold;
  std::function<void()> transfer;
  std::function<void()> keypad;
  std::function<void()> transcription;
  std::function<void()> speaker;
};

class CallControls : public QWidget {
  Q_OBJECT
 public:
  CallControls(CallControlActions actions, bool compact, bool secondRow, QWidget* parent = nullptr);

  // The microphone level is shown on Mute only while the microphone is live.
  void setState(bool isMuted, bool isOnHold, bool isSpeakerOn, double micLevel);
  void setMicLevel(double level);

  ControlButton* mute() const { return mute_; }
  ControlButton* hold() const { return hold_; }
  ControlButton* transfer() const { return transfer_; }
  ControlButton* keypad() const { return keypad_; }
  ControlButton* transcription() const { return transcription_; }
  ControlButton* speaker() const { return speaker_; }

 private:
  ControlButton* mute_;
  ControlButton* hold_;
  ControlButton* transfer_;
  ControlButton* keypad_ = nullptr;
  ControlButton* transcription_ = nullptr;
  ControlButton* speaker_ = nullptr;
};

}  // namespace tolvane
