#pragma once

// One tab owner's share of the shell's tab-screen operations. Home, inbox, contacts and the dialer each
// register their own part under their name (`Registry::instance().put<TabHooks>(hooks, QStringLiteral("home"))`),
// so that none of them has to own the single ShellNeighbours subclass that the call engine installs; the
// shell's tab-screen operations run every registered part in `tabHookOwners()` order. Each operation
// receives the shell's tab number and ignores the tabs that are not its owner's.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

class QWidget;

namespace tolvane {

class TabHooks {
 public:
  virtual ~TabHooks() = default;

  // The owner's view of `tab`, or nullptr when the tab is not its owner's.
  virtual QWidget* buildTab(int /*tab*/, const QString& /*viewKey*/) { return nullptr; }
  virtual QWidget* buildEmbeddedProfile() { return nullptr; }
  virtual QWidget* buildEmbeddedChat() { return nullptr; }
  virtual QCoro::Task<> refreshTabData(int /*tab*/) { co_return; }
  virtual void clearSearch(int /*tab*/) {}
  virtual void closeEmbeddedPanes() {}
  virtual void refreshCallHistorySidebar() {}
  virtual void refreshHomeUnreadBadges() {}
  virtual void scheduleDialerRecentActivity() {}
  virtual QCoro::Task<> reloadForActiveAccount() { co_return; }
};

// The owners' names, in the order in which an account switch reloads them.
const QStringList& tabHookOwners();

}  // namespace tolvane
