// The tab owners' parts of the shell's tab hooks: each owner's tab reaches its own part, and the parts run
// in owner order whoever registered first, beside whatever ShellNeighbours subclass the engine installed.
#include <gtest/gtest.h>

#include <QWidget>

#include "cache/await_sync.h"
#include "core/registry.h"
#include "presentation/bindings/shell_neighbours.h"
#include "presentation/bindings/tab_hooks.h"
#include "support/seam_stand_ins.h"

namespace tolvane::test {
namespace {

// Stands in for one tab owner and writes its calls to a list shared with the other parts, so that
// one comparison shows both who was called and in what order.
struct RecordingPart : TabHooks {
  RecordingPart(QString name, int tab, QStringList* calls) : name(std::move(name)), tab(tab), calls(calls) {}
  QWidget* buildTab(int t, const QString&) override {
    // Null means "not my tab" and leaves the tab to another part.
    if (t != tab) return nullptr;
    auto* view = new QWidget;
    view->setObjectName(name);
    return view;
  }
  // Unlike buildTab, this logs whatever tab it is given, so the list shows that a refresh reaches
  // the parts of other tabs too.
  QCoro::Task<> refreshTabData(int t) override {
    *calls << QStringLiteral("%1 refresh %2").arg(name).arg(t);
    co_return;
  }
  QCoro::Task<> reloadForActiveAccount() override {
    *calls << name + QStringLiteral(" reload");
    co_return;
  }
  void clearSearch(int t) override { *calls << QStringLiteral("%1 clear %2").arg(name).arg(t); }
  QString name;
  int tab;
  // Not owned: the list has to outlive the part.
  QStringList* calls;
};

struct EngineNeighbours : test::StandInShellNeighbours {
  bool hasActiveSipCall() const override { return true; }
};

TEST(TabHooks, EachOwnersPartServesItsTabInOwnerOrder) {
  QStringList calls;
  Registry& r = Registry::instance();
  // Registered before home on purpose: home must still come first in the calls below, so
  // registration order cannot be what decides.
  r.put<TabHooks>(new RecordingPart(QStringLiteral("dialer"), 4, &calls), QStringLiteral("dialer"));
  r.put<TabHooks>(new RecordingPart(QStringLiteral("home"), 0, &calls), QStringLiteral("home"));
  r.put<ShellNeighbours>(new EngineNeighbours);
  ShellNeighbours& shell = ShellNeighbours::current();

  const std::unique_ptr<QWidget> home(shell.buildTab(0, QStringLiteral("home_")));
  const std::unique_ptr<QWidget> dialer(shell.buildTab(4, QStringLiteral("dialer_")));
  ASSERT_TRUE(home && dialer);
  EXPECT_EQ(home->objectName(), QStringLiteral("home"));
  EXPECT_EQ(dialer->objectName(), QStringLiteral("dialer"));
  EXPECT_EQ(shell.buildTab(3, QStringLiteral("contacts_")), nullptr) << "no owner: the shell's placeholder";

  // Each task is run to its end before the next call, which keeps the recorded order fixed.
  awaitSync(shell.refreshTabData(4));
  awaitSync(shell.reloadTabsForActiveAccount());
  shell.clearSearch(0);
  EXPECT_EQ(calls, (QStringList{"home refresh 4", "dialer refresh 4", "home reload", "dialer reload", "home clear 0",
                                "dialer clear 0"}));
  // The parts hold a pointer to the local list, so the registry is emptied while that list still
  // exists.
  r.reset();
}

}  // namespace
}  // namespace tolvane::test
