#pragma once

// The dialer tab: the shell's app bar with the registration state, the caller-id line field, the calls that
// can be pulled from the account's other devices, and the dial area, all inside the call-history shell. It holds no dialling logic: every action goes to the controller.
// Keys typed anywhere in the screen dial.

#include "presentation/widgets/did_selector/change_did_sheet.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace tolvane {

class DesktopCallHistoryShell;
class DialArea;
class DialerController;
class DialerKeyboard;
class DidSelectorField;
class NavAppbar;
class PullCallRows;

class DialerScreen : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    std::function<void()> onMenuTap;
    // The line sheet's user and profile refresh; the signed-in user by default.
    std::optional<DidSelectorSource> lineSource;
  };
  DialerScreen(DialerController& dialer, Options options, QWidget* parent = nullptr);

  DialArea* dialArea() const { return dialArea_; }
  DidSelectorField* lineField() const { return lineField_; }
  PullCallRows* pullRows() const { return pullRows_; }
  DesktopCallHistoryShell* shell() const { return shell_; }
  NavAppbar* appBar() const { return appBar_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuildLineField();

  QPointer<DialerController> dialer_;
  DidSelectorSource lineSource_;
  NavAppbar* appBar_;
  DesktopCallHistoryShell* shell_;
  QVBoxLayout* column_;
  DidSelectorField* lineField_ = nullptr;
  PullCallRows* pullRows_;
  DialArea* dialArea_;
  DialerKeyboard* keyboard_;
};

}  // namespace tolvane
