/*
 * Builds the small styled widgets that the meetings screens put into their own layouts. Each
 * builder creates a widget under the parent it is given and leaves placing it to the caller.
 */
#include "presentation/screens/meetings/meetings_widgets.h"

#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/layout_clearing.h"

#include <QLabel>
#include <QLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane::meetings_ui {

QLabel* pill(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(themeFont(10, 700));
  // PastMeetingsScreen recolours its recording badge by replacing the text "color: white" in this
  // sheet, so keep that wording here.
  label->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(51, 65, 85, 150); border: 1px solid "
                                      "rgba(255, 255, 255, 30); border-radius: 9px; padding: 2px 8px; }"));
  return label;
}

QToolButton* iconButton(char32_t icon, const QString& tooltip, const QString& name, QWidget* parent, bool accent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setToolTip(tooltip);
  // The button shows only an icon, so the tooltip text also serves as the name a screen reader
  // announces.
  button->setAccessibleName(tooltip);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setIcon(icons::icon(icon, accent ? palette::accent() : palette::muted(), 20));
  button->setIconSize(QSize(20, 20));
  return button;
}

void clearLayout(QLayout* layout) { clearLayoutLater(layout); }

QWidget* emptyBox(const QString& text, const QString& name, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(name);
  box->setAttribute(Qt::WA_StyledBackground);
  // The rule is tied to the box's object name. Without that selector the border would cascade to
  // the label inside as well.
  box->setStyleSheet(QStringLiteral("#%1 { border: 1px solid rgba(255, 255, 255, 25); border-radius: 14px; }").arg(name));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(16, 24, 16, 24);
  auto* label = new QLabel(text, box);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(palette::muted().name()));
  column->addWidget(label);
  return box;
}

}  // namespace tolvane::meetings_ui
