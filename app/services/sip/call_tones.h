#pragma once

// The call manager's local tones, each on a player of its own: the looping ringtone of a ringing call, the
// looping ringback of an outgoing call that rings without early media, and the call-waiting beep (once per
// start). The program plays the project's own assets on the speaker chosen in the media layer; the engine's
// tests script the player.

#include <array>
#include <memory>

namespace tolvane {

namespace media {
class ClipPlayer;
}

enum class CallTone { Ringtone, Ringback, WaitingBeep };

class CallTonePlayer {
 public:
  virtual ~CallTonePlayer() = default;
  // Starts the tone from its beginning (a playing one restarts); false when it cannot play.
  virtual bool start(CallTone tone) = 0;
  virtual void stop(CallTone tone) = 0;
};

class ClipCallTonePlayer final : public CallTonePlayer {
 public:
  ClipCallTonePlayer();
  ~ClipCallTonePlayer() override;
  bool start(CallTone tone) override;
  void stop(CallTone tone) override;

 private:
  struct Voice;
  bool play(Voice& voice);
  std::array<std::unique_ptr<Voice>, 3> voices_;
};

}  // namespace tolvane
