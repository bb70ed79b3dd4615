#pragma once

// The view of a call in progress: the caller block, the call controls and the hang-up button, with the
// waiting-call banner on top while a second call is offered. It tightens on short windows.

#include "presentation/theme/density.h"

#include <QWidget>

class QPushButton;
class QSpacerItem;
class QVBoxLayout;

namespace tolvane {

class CallController;
class CallControls;
class CallerInfo;
class HangupButton;
class WaitingCallBanner;

class ActiveCallView : public QWidget {
  Q_OBJECT
 public:
  explicit ActiveCallView(CallController& controller, QWidget* parent = nullptr);

  void refresh();
  // Only the mute button's level: the meter changes several times a second, the rest of the view seldom.
  void showMicLevel();
  DesktopDensity density() const { return density_; }
  // The height the page gives the view: it picks the density class and is the view's least height.
  void setAvailableHeight(int height);

  CallerInfo* callerInfo() const { return caller_; }
  CallControls* controls() const { return controls_; }
  HangupButton* hangupButton() const { return hangup_; }
  WaitingCallBanner* waitingBanner() const { return banner_; }
  QPushButton* backButton() const { return back_; }

 private:
  void applyDensity(DesktopDensity density);
  double micLevel() const;

  CallController& controller_;
  DesktopDensity density_;
  QVBoxLayout* column_;
  QPushButton* back_;
  QSpacerItem* backGap_;
  WaitingCallBanner* banner_;
  QSpacerItem* aboveCaller_;
  CallerInfo* caller_;
  QSpacerItem* aboveControls_;
  CallControls* controls_;
  QSpacerItem* aboveHangup_;
  HangupButton* hangup_;
  QSpacerItem* bottomGap_;
};

}  // namespace tolvane
