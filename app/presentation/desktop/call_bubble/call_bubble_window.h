#pragma once

// The bubble's own top-level window: frameless, above other windows, never in the taskbar, shown without
// taking focus. It holds no call state: it draws the newest snapshot the main window pushed, slides in at the
// top right of the work area when a call appears, slides out when it ends, and fits its height to the card.
// It knows only the snapshot, the channels, the translations and the shared call widgets.

#include "core/observable.h"
#include "services/desktop_call_bubble/call_bubble_snapshot.h"
#include "services/desktop_call_bubble/window_channels.h"

#include <QCoro/QCoroTask>
#include <QRect>
#include <QWidget>

#include <optional>

namespace tolvane {

class CallBubbleCard;

// Where the bubble rests: 16 from the top and right edges of the work area (the full display when it
// reports no work area); at (40, 40) without a display.
QRect callBubbleRestingRect(QSize size, const std::optional<QRect>& workArea, const std::optional<QRect>& display);
// The same for the primary display; the size defaults to the mode's base size.
QRect callBubbleScreenRect(bool incoming = false, std::optional<QSize> size = std::nullopt);

// The window height for a card whose largest height for the bubble's width is `intrinsic` and whose
// laid-out height is `laidOut`: the measured height and a small margin, within the window's limits; the
// mode's base height when the card measures nothing useful.
int callBubbleContentHeight(int intrinsic, int laidOut, int base);

// The easing curves of the slides.
double easeOutCubic(double t);
double easeInCubic(double t);

class CallBubbleWindow : public QWidget {
  Q_OBJECT
 public:
  explicit CallBubbleWindow(qint64 windowId, WindowChannels& channels = WindowChannels::instance());
  ~CallBubbleWindow() override;

  // Registers the handlers, places the window transparent at its resting place and says "ready".
  void start();

  // The current snapshot (hidden at first); the main window's pushes replace it whole.
  Observable<CallBubbleSnapshot> current;

  CallBubbleCard* card() const { return card_; }
  bool isBubbleShown() const { return shown_; }
  bool isBusy() const { return busy_; }
  QSize contentSize(const CallBubbleSnapshot& s) const;

  QCoro::Task<> slideOut();
  QCoro::Task<> growForSecondaryControls();
  void hugAfterHoverAnimation();

 Q_SIGNALS:
  // Every placement the window takes while it moves or changes size (tests and benchmarks follow it).
  void placed(QRect geometry, double opacity);

 private:
  void onSnapshot();
  QCoro::Task<> onModeOrVisibility(CallBubbleSnapshot s);
  QCoro::Task<> slideIn();
  QCoro::Task<> runSlideOut();
  void hideInvisible();
  QCoro::Task<bool> takeBusy();
  QCoro::Task<> setWindowSize(QSize size);
  QCoro::Task<> hugContent();
  void place(QRect geometry, double opacity);
  void relaxLimits();
  void fixSize(QSize size);
  void showWithoutFocus();
  void blur();
  QCoro::Task<QVariant> onWindowMethod(QString method);
  void invoke(const QString& action);

  qint64 windowId_;
  WindowChannels& channels_;
  CallBubbleCard* card_;
  bool started_ = false;
  bool shown_ = false;
  std::optional<CallBubbleSnapshot> lastVisible_;
  bool slidingOut_ = false;
  std::optional<bool> lastMode_;
  std::optional<bool> lastWaiting_;
  bool busy_ = false;
  double opacity_ = 1.0;
};

}  // namespace tolvane
