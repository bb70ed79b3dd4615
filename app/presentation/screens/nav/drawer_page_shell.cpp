#include "presentation/screens/nav/drawer_page_shell.h"

#include <QEvent>
#include <QVBoxLayout>

#include "core/registry.h"
#include "presentation/navigation/routes.h"
#include "presentation/bindings/shell_neighbours.h"
#include "presentation/screens/drawer/animated_drawer_screen.h"
#include "presentation/screens/nav/drawer_binding.h"
#include "presentation/screens/drawer/nav_drawer.h"
#include "presentation/screens/nav/nav_controller.h"
#include "presentation/screens/nav/nav_tabs.h"
#include "presentation/widgets/nav_appbar.h"

namespace tolvane {

DrawerPageShell::DrawerPageShell(QWidget* body, QWidget* floatingActionButton, QWidget* trailing, QWidget* parent)
    : QWidget(parent), drawer_(nullptr), appBar_(nullptr), body_(body), page_(new QWidget), actionButton_(floatingActionButton) {
  setObjectName(QStringLiteral("DrawerPageShell"));
  // The active-call banner host of the calling screens wraps `page_` here once it exists.
  page_->setObjectName(QStringLiteral("DrawerPage"));
  auto* column = new QVBoxLayout(page_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  appBar_ = new NavAppbar({.onMenuTap = [this] { toggleDrawer(); },
                           .onProfileTap = [] { goTo(Routes::profile); },
                           .trailing = trailing},
                          page_);
  column->addWidget(appBar_);
  column->addWidget(body_, 1);
  if (actionButton_) {
    actionButton_->setParent(page_);
    actionButton_->raise();
    page_->installEventFilter(this);
  }

  const DrawerEntries entries{.onClose = [this] { toggleDrawer(); },
                              .onHome = [this] { goHome(); },
                              .onCalendar = [this] { openCalendar(); },
                              .onMeetings = [this] { openMeetings(); },
                              .onFax = [this] { openFax(); },
                              .onPreferences = [this] { openPreferences(); }};
  const QString prefix = QStringLiteral("shell_drawer_");
  drawer_ = new AnimatedDrawerScreen(page_, buildNavDrawer(entries, prefix), this);
  bindDrawer(drawer_, entries, prefix);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(drawer_);
}

void DrawerPageShell::toggleDrawer() { drawer_->toggleDrawer(); }

void DrawerPageShell::goHome() {
  toggleDrawer();
  if (auto* nav = Registry::instance().isCreated<NavController>() ? Registry::instance().find<NavController>() : nullptr)
    nav->openTab(tabs::home);
  offUntil();
}

void DrawerPageShell::openPreferences() {
  toggleDrawer();
  openDrawerRoute(Routes::preferences);
}

void DrawerPageShell::openCalendar() {
  toggleDrawer();
  openDrawerRoute(Routes::calendar);
}

void DrawerPageShell::openFax() {
  toggleDrawer();
  openDrawerRoute(Routes::fax);
}

void DrawerPageShell::openMeetings() {
  toggleDrawer();
  openDrawerRoute(Routes::meetings);
}

void DrawerPageShell::placeActionButton() {
  if (!actionButton_) return;
  const QSize size = actionButton_->sizeHint();
  actionButton_->setGeometry(page_->width() - size.width() - 20, page_->height() - size.height() - 20, size.width(),
                             size.height());
}

bool DrawerPageShell::eventFilter(QObject* watched, QEvent* event) {
  if (watched == page_ && event->type() == QEvent::Resize) placeActionButton();
  return QWidget::eventFilter(watched, event);
}

}  // namespace tolvane
