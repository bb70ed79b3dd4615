#pragma once

// The page of the current call: the ringing view of an incoming call, the view of a call in progress, or
// nothing at all while a rejected call leaves. It follows the engine's values on every change.

#include <QWidget>

class QScrollArea;
class QStackedWidget;

namespace tolvane {

class ActiveCallView;
class CallController;
class IncomingCallRingingView;

class CallScreen : public QWidget {
  Q_OBJECT
 public:
  explicit CallScreen(CallController& controller, QWidget* parent = nullptr);

  void refresh();
  QWidget* shownView() const;
  IncomingCallRingingView* ringingView() const { return ringing_; }
  ActiveCallView* activeView() const { return active_; }
  QWidget* emptyView() const { return empty_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  CallController& controller_;
  QStackedWidget* stack_;
  IncomingCallRingingView* ringing_;
  QScrollArea* activeScroll_;
  ActiveCallView* active_;
  QWidget* empty_;
};

}  // namespace tolvane
