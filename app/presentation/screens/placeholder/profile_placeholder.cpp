/*
 * Builds the profile placeholder and the single way off it. The back button and the three keys all
 * end in leaveTopPage(), so they cannot drift apart. The body with its button row is built first,
 * then wrapped in the drawer page shell, which carries the shortcuts.
 */
#include "presentation/screens/placeholder/profile_placeholder.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/locales/translate.h"
#include "core/navigation/navigator.h"
#include "core/routes/routes.h"
#include "presentation/screens/drawer/drawer_page_shell.h"
#include "presentation/screens/placeholder/placeholder_screen.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"

namespace tolvane {

// A false result from maybeBack() means nothing was left, and the shell's route is opened instead.
// Without a main navigator the call does nothing.
void leaveTopPage() {
  Navigator* nav = Navigator::main();
  if (nav && !nav->maybeBack()) nav->offAll(routePath(Routes::nav));
}

QWidget* buildProfilePlaceholder() {
  const QString route = routePath(Routes::profile);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(12, 8, 12, 0);
  auto* row = new QHBoxLayout;
  auto* back = new QToolButton(body);
  back->setObjectName(QStringLiteral("BackButton"));
  back->setAutoRaise(true);
  back->setCursor(Qt::PointingHandCursor);
  back->setIcon(icons::icon(icons::arrowBack, palette::background(), 22));
  back->setIconSize(QSize(22, 22));
  const QString tooltip = translate(QStringLiteral("Back"));
  back->setToolTip(tooltip);
  back->setAccessibleName(tooltip);
  QObject::connect(back, &QToolButton::clicked, body, [] { leaveTopPage(); });
  row->addWidget(back);
  row->addStretch(1);
  column->addLayout(row);
  column->addWidget(new PlaceholderScreen(route, body), 1);

  auto* page = new DrawerPageShell(body);
  page->setObjectName(QStringLiteral("Placeholder") + route);
  // One shortcut per key. The page is both parent and connection context, so the shortcuts end
  // with it.
  for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left),
                                   QKeySequence(Qt::Key_Backspace)}) {
    auto* shortcut = new QShortcut(keys, page);
    shortcut->setContext(Qt::WindowShortcut);  // live only while the page shows, on top
    QObject::connect(shortcut, &QShortcut::activated, page, [] { leaveTopPage(); });
  }
  return page;
}

}  // namespace tolvane
