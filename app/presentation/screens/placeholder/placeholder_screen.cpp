/*
 * Centres the name it is given as one muted line on an otherwise empty page.
 */
#include "presentation/screens/placeholder/placeholder_screen.h"

#include <QLabel>
#include <QVBoxLayout>

#include "presentation/theme/field_decoration.h"
#include "presentation/theme/palette.h"

namespace tolvane {

PlaceholderScreen::PlaceholderScreen(const QString& route, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Placeholder") + route);
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(route, this);
  // Otherwise QLabel guesses the format and could render a name containing tags as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  label->setFont(themeFont(18, 600));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(palette::muted().name()));
  layout->addWidget(label);
}

}  // namespace tolvane
