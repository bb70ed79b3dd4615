#pragma once

// The inline audio player of a list row (voicemails, call recordings): a round play/pause button that
// turns into a spinner while the audio opens, a seek slider and a time text. It keeps no state: `look`
// says what to show, and the owner calls `refresh` whenever its playback state changes.

#include <QWidget>

#include <chrono>
#include <functional>

class QLabel;
class QSlider;
class QStackedLayout;
class QToolButton;

namespace tolvane {

class Loader;

struct InlinePlayerLook {
  // This row's audio is the one loaded in the player.
  bool current = false;
  bool playing = false;
  bool starting = false;
  std::chrono::milliseconds position{0};
  std::chrono::milliseconds duration{0};
  QString timeText;
};

class InlinePlayer : public QWidget {
  Q_OBJECT
 public:
  // `onSeek` is called only while this row is current.
  InlinePlayer(std::function<InlinePlayerLook()> look, std::function<void()> onToggle,
               std::function<void(std::chrono::milliseconds)> onSeek, QWidget* parent = nullptr);

  void refresh();
  QToolButton* button() const { return button_; }
  QSlider* slider() const { return slider_; }
  QLabel* timeLabel() const { return time_; }
  bool showsSpinner() const;

 private:
  std::function<InlinePlayerLook()> look_;
  QToolButton* button_;
  Loader* spinner_;
  QStackedLayout* stack_;
  QSlider* slider_;
  QLabel* time_;
};

}  // namespace tolvane
