#pragma once

// Everything the bubble window draws: the current snapshot in incoming mode (accept, decline, silence) or
// active mode (the running call, its controls, a waiting caller, the end button). Every control sends one
// action to the main window; the card changes nothing by itself but its own hover state.

#include "core/clock.h"
#include "services/desktop_call_bubble/call_bubble_snapshot.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace tolvane {

class BubbleIconButton;
class BubbleMoreControlsHint;
class BubbleRoundAction;
class CallControls;
class NetworkSignalBars;
class WaitingCallBanner;

// What the card asks of its window.
struct CallBubbleCardOps {
  std::function<void(const QString& action)> invoke;
  // Makes the window at least tall enough for the second row of controls.
  std::function<QCoro::Task<>()> growForSecondaryControls;
  // Fits the window to the content once the hover animation has settled.
  std::function<void()> hugAfterHoverAnimation;
};

class IncomingBubbleBody : public QWidget {
  Q_OBJECT
 public:
  IncomingBubbleBody(const CallBubbleCardOps& ops, QWidget* parent = nullptr);
  void setSnapshot(const CallBubbleSnapshot& s);

  QLabel* heading() const { return heading_; }
  QLabel* name() const { return name_; }
  QLabel* number() const { return number_; }
  BubbleIconButton* openApp() const { return openApp_; }
  // None while the call cannot be answered here.
  BubbleRoundAction* decline() const { return !actions_->isHidden() ? decline_ : nullptr; }
  BubbleRoundAction* silence() const { return !actions_->isHidden() ? silence_ : nullptr; }
  BubbleRoundAction* accept() const { return !actions_->isHidden() ? accept_ : nullptr; }

 private:
  const CallBubbleCardOps& ops_;
  QLabel* heading_;
  QLabel* name_;
  QLabel* number_;
  NetworkSignalBars* bars_;
  BubbleIconButton* openApp_;
  QWidget* actions_;
  BubbleRoundAction* decline_;
  BubbleRoundAction* silence_ = nullptr;
  BubbleRoundAction* accept_;
  QWidget* silenceSlot_;
};

class ActiveBubbleBody : public QWidget {
  Q_OBJECT
 public:
  ActiveBubbleBody(const CallBubbleCardOps& ops, QWidget* parent = nullptr);
  void setSnapshot(const CallBubbleSnapshot& s);

  bool isExpanded() const { return expanded_; }
  bool isGrowing() const { return growing_; }
  // The pointer arrives on and leaves the body (also what the hover events do).
  void pointerEntered();
  void pointerLeft();

  QLabel* status() const { return status_; }
  QLabel* name() const { return name_; }
  QLabel* number() const { return number_; }
  QLabel* fromLine() const { return from_; }
  BubbleIconButton* openApp() const { return openApp_; }
  BubbleIconButton* endButton() const { return end_; }
  WaitingCallBanner* waitingBanner() const { return banner_; }
  CallControls* controls() const { return controls_; }
  BubbleMoreControlsHint* hint() const { return hint_; }

 protected:
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  QCoro::Task<> expand();
  void setExpanded(bool expanded);
  void rebuildControls();

  const CallBubbleCardOps& ops_;
  CallBubbleSnapshot snapshot_;
  QLabel* status_;
  QLabel* name_;
  QLabel* number_;
  QLabel* from_;
  NetworkSignalBars* bars_;
  BubbleIconButton* openApp_;
  BubbleIconButton* end_;
  WaitingCallBanner* banner_;
  QVBoxLayout* controlsArea_;
  CallControls* controls_ = nullptr;
  BubbleMoreControlsHint* hint_ = nullptr;
  bool expanded_ = false;
  bool hovering_ = false;
  bool growing_ = false;
  ClockTimer collapse_;
};

class CallBubbleCard : public QWidget {
  Q_OBJECT
 public:
  explicit CallBubbleCard(CallBubbleCardOps ops, QWidget* parent = nullptr);

  // A mode switch cross-fades to a new body; a new snapshot in the same mode updates the body in place.
  void setSnapshot(const CallBubbleSnapshot& s);
  IncomingBubbleBody* incomingBody() const { return incoming_; }
  ActiveBubbleBody* activeBody() const { return active_; }
  QWidget* body() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void crossFade(QWidget* in, QWidget* out);

  CallBubbleCardOps ops_;
  QPointer<IncomingBubbleBody> incoming_;
  QPointer<ActiveBubbleBody> active_;
};

}  // namespace tolvane
