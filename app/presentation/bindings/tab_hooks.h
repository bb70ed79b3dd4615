#pragma once

// One tab owner's share of the shell's tab-screen operations. Home, inbox, contacts and the dialer each
// register their own part under their name (`Registry::instance().put<TabHooks>(hooks, QStringLiteral("home"))`),
// so that none of them has to own the single ShellNeighbours implementation that the program installs; that
// implementation runs every registered part in `tabHookOwners()` order. Each operation receives the shell's
// tab number and ignores the tabs that are not its owner's. What only one owner has (the dialer's panes beside
// the tab body, home's unread badges) the program asks that owner for directly.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

class QWidget;

namespace tolvane {

class TabHooks {
 public:
  virtual ~TabHooks() = default;

  // The owner's view of `tab`, or nullptr when the tab is not its owner's.
  virtual QWidget* buildTab(int tab, const QString& viewKey) = 0;
  virtual QCoro::Task<> refreshTabData(int tab) = 0;
  virtual void clearSearch(int tab) = 0;
  virtual QCoro::Task<> reloadForActiveAccount() = 0;
};

// The owners' names, in the order in which an account switch reloads them.
const QStringList& tabHookOwners();

}  // namespace tolvane
