/*
 * Gives the profile pages a common header and common ways out. The back button and the shortcuts
 * end in the same function, so a change to how a page is left is made there once.
 */
#include "presentation/screens/profile/profile_page_frame.h"

#include "core/locales/translate.h"
#include "presentation/navigation/navigator.h"
#include "presentation/navigation/routes.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QToolButton>

namespace tolvane {

void leaveTopPage() {
  Navigator* nav = Navigator::main();
  // A false result from maybeBack() leads to the shell route, which replaces the stack. Without a
  // main navigator the call does nothing.
  if (nav && !nav->maybeBack()) nav->offAll(routePath(Routes::nav));
}

// The row itself gets no parent, so the caller must add it to a layout. The button and title
// belong to `parent`.
QHBoxLayout* profilePageHeader(const QString& title, QWidget* trailing, QWidget* parent) {
  auto* row = new QHBoxLayout;
  auto* back = new QToolButton(parent);
  back->setObjectName(QStringLiteral("BackButton"));
  back->setAutoRaise(true);
  back->setCursor(Qt::PointingHandCursor);
  back->setIcon(icons::icon(icons::arrowBack, palette::white(), 22));
  back->setIconSize(QSize(22, 22));
  const QString tooltip = translate(QStringLiteral("Back"));
  back->setToolTip(tooltip);
  back->setAccessibleName(tooltip);
  QObject::connect(back, &QToolButton::clicked, parent, [] { leaveTopPage(); });
  row->addWidget(back);
  auto* label = new QLabel(title, parent);
  label->setObjectName(QStringLiteral("PageTitle"));
  label->setFont(themeFont(18, 700));
  label->setStyleSheet(QStringLiteral("color: white;"));
  row->addWidget(label);
  row->addStretch(1);
  if (trailing) row->addWidget(trailing);
  return row;
}

void leaveOnBackKeys(QWidget* page, bool backspaceToo) {
  QList<QKeySequence> sequences{QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)};
  if (backspaceToo) sequences << QKeySequence(Qt::Key_Backspace);
  for (const QKeySequence& keys : sequences) {
    // The shortcuts are children of the page and are destroyed with it.
    auto* shortcut = new QShortcut(keys, page);
    shortcut->setContext(Qt::WindowShortcut);  // live only while the page shows, on top
    QObject::connect(shortcut, &QShortcut::activated, page, [] { leaveTopPage(); });
  }
}

}  // namespace tolvane
