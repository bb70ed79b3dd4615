#include "presentation/screens/conversations/call_history_shell.h"

#include "presentation/navigation/navigator.h"
#include "presentation/screens/conversations/conversation_dialer.h"

#include <QHBoxLayout>
#include <QTimer>

namespace tolvane {

DesktopCallHistoryShell::DesktopCallHistoryShell(QWidget* body, QWidget* parent) : QWidget(parent), body_(body) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  if (ConversationDialer* dialer = ConversationDialer::find()) {
    sidebar_ = dialer->makeActivitySidebar();
    sidebar_->hide();
    row->addWidget(sidebar_);
  }
  row->addWidget(body_, 1);
  // Another account's activity is loaded by the dialer's controller when the account changes; reloading here
  // on every change of the user (each profile refresh is one) fetched every list of the sidebar again.
  scheduleReload();
}

bool DesktopCallHistoryShell::showsSidebar() const { return sidebar_ && !sidebar_->isHidden(); }

void DesktopCallHistoryShell::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeSidebar();
}

void DesktopCallHistoryShell::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  placeSidebar();
}

// The rule is on the window's width, not on the room the shell itself gets.
void DesktopCallHistoryShell::placeSidebar() {
  if (sidebar_) sidebar_->setVisible(window()->width() >= kSidebarMinWindowWidth);
}

void DesktopCallHistoryShell::scheduleReload() {
  QPointer<DesktopCallHistoryShell> self(this);
  auto reload = [self] {
    if (!self || !self->isVisible()) return;
    if (ConversationDialer* dialer = ConversationDialer::find()) dialer->reloadActivity();
  };
  if (Navigator* navigator = Navigator::main()) navigator->afterNextFrame(reload);
  else QTimer::singleShot(0, this, reload);
}

}  // namespace tolvane
