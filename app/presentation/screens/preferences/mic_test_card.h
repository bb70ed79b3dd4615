#pragma once

// The microphone test card of the audio settings: a badge that pulses with the level, the title, a clock and
// a hint, the play and record/stop buttons, and while the test is active the level meter or the playback
// progress. It only shows the settings controller's state and calls its test operations; when the card goes
// (the page is left) the test stops.

#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace tolvane {

class SettingsController;

// The 28-segment level meter.
class MicLevelMeter : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSegments = 28;
  explicit MicLevelMeter(double level, QWidget* parent = nullptr);
  // How many segments a level lights.
  static int litSegments(double level);
  int lit() const { return litSegments(level_); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double level_;
};

// The playback progress bar: position over length, 0 for an empty length.
class MicPlayProgress : public QWidget {
  Q_OBJECT
 public:
  MicPlayProgress(qint64 positionMs, qint64 lengthMs, QWidget* parent = nullptr);
  double fraction() const { return fraction_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double fraction_;
};

class MicTestCard : public QWidget {
  Q_OBJECT
 public:
  explicit MicTestCard(SettingsController& controller, QWidget* parent = nullptr);
  ~MicTestCard() override;

  // The clock line's text for the controller's state.
  static QString clockLabel(qint64 clipMs, qint64 elapsedMs, bool playing, qint64 positionMs, bool recording);

 private:
  void render();

  QPointer<SettingsController> controller_;
  QWidget* body_ = nullptr;
};

}  // namespace tolvane
