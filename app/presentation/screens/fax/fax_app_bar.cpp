/*
 * Builds a bar whose title, back button and optional action share one grid cell and are set apart
 * by their alignment alone. faxBarButton() makes the back button and is open to callers for an
 * action in the same style.
 */
#include "presentation/screens/fax/fax_app_bar.h"

#include "core/locales/translate.h"
#include "presentation/navigation/routes.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"

#include <QGridLayout>
#include <QToolButton>

namespace tolvane {

QToolButton* faxBarButton(const QString& objectName, char32_t icon, const QString& label, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(objectName);
  button->setToolTip(label);
  // The button has an icon and no text, so this name is what a screen reader can announce.
  button->setAccessibleName(label);
  button->setIcon(icons::icon(icon, palette::white(), 22));
  button->setIconSize(QSize(22, 22));
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// The bar becomes the parent of `title` and `action` and deletes them with itself. `title` must
// not be null; `action` may be.
QWidget* faxAppBar(QWidget* title, QWidget* action, QWidget* parent) {
  auto* bar = new QWidget(parent);
  bar->setObjectName(QStringLiteral("FaxAppBar"));
  bar->setFixedHeight(56);
  // One grid cell for the whole width keeps the title centred on the page, whatever sits at the sides.
  auto* grid = new QGridLayout(bar);
  grid->setContentsMargins(8, 0, 8, 0);
  auto* back = faxBarButton(QStringLiteral("FaxBack"), icons::arrowBack, translate(QStringLiteral("Back")), bar);
  QObject::connect(back, &QToolButton::clicked, bar, [] { goBack(); });
  title->setParent(bar);
  title->setMaximumWidth(560);
  grid->addWidget(title, 0, 0, Qt::AlignCenter);
  grid->addWidget(back, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
  if (action) {
    action->setParent(bar);
    grid->addWidget(action, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
  }
  return bar;
}

}  // namespace tolvane
