#include "presentation/bindings/shell_neighbours.h"

#include "core/registry.h"
#include "presentation/bindings/tab_hooks.h"

namespace tolvane {

namespace {

// The registered parts, in owner order.
QList<TabHooks*> tabHookParts() {
  QList<TabHooks*> parts;
  for (const QString& owner : tabHookOwners()) {
    if (TabHooks* part = Registry::instance().find<TabHooks>(owner)) parts << part;
  }
  return parts;
}

template <typename Fn>
void eachPart(Fn fn) {
  for (TabHooks* part : tabHookParts()) fn(*part);
}

}  // namespace

const QStringList& tabHookOwners() {
  static const QStringList owners{QStringLiteral("home"), QStringLiteral("inbox"), QStringLiteral("contacts"),
                                  QStringLiteral("dialer")};
  return owners;
}

ShellNeighbours& ShellNeighbours::current() {
  return Registry::instance().service<ShellNeighbours>();
}

QCoro::Task<QList<TeamChatModel>> ShellNeighbours::teamChatsOf(UserModel) {
  co_return QList<TeamChatModel>{};
}

QCoro::Task<QList<SmsModel>> ShellNeighbours::smsOf(UserModel) {
  co_return QList<SmsModel>{};
}

QWidget* ShellNeighbours::buildTab(int tab, const QString& viewKey) {
  for (TabHooks* part : tabHookParts()) {
    if (QWidget* view = part->buildTab(tab, viewKey)) return view;
  }
  return nullptr;
}

QWidget* ShellNeighbours::buildEmbeddedProfile() {
  for (TabHooks* part : tabHookParts()) {
    if (QWidget* view = part->buildEmbeddedProfile()) return view;
  }
  return nullptr;
}

QWidget* ShellNeighbours::buildEmbeddedChat() {
  for (TabHooks* part : tabHookParts()) {
    if (QWidget* view = part->buildEmbeddedChat()) return view;
  }
  return nullptr;
}

// The parts are looked up again after every step: a step may end with an owner's part replaced.
QCoro::Task<> ShellNeighbours::refreshTabData(int tab) {
  for (const QString& owner : tabHookOwners()) {
    if (TabHooks* part = Registry::instance().find<TabHooks>(owner)) co_await part->refreshTabData(tab);
  }
}

QCoro::Task<> ShellNeighbours::reloadTabsForActiveAccount() {
  for (const QString& owner : tabHookOwners()) {
    if (TabHooks* part = Registry::instance().find<TabHooks>(owner)) co_await part->reloadForActiveAccount();
  }
}

void ShellNeighbours::clearSearch(int tab) {
  eachPart([tab](TabHooks& part) { part.clearSearch(tab); });
}

void ShellNeighbours::closeEmbeddedPanes() {
  eachPart([](TabHooks& part) { part.closeEmbeddedPanes(); });
}

void ShellNeighbours::refreshCallHistorySidebar() {
  eachPart([](TabHooks& part) { part.refreshCallHistorySidebar(); });
}

void ShellNeighbours::refreshHomeUnreadBadges() {
  eachPart([](TabHooks& part) { part.refreshHomeUnreadBadges(); });
}

void ShellNeighbours::scheduleDialerRecentActivity() {
  eachPart([](TabHooks& part) { part.scheduleDialerRecentActivity(); });
}

}  // namespace tolvane
