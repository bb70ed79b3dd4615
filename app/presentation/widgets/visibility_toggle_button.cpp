/*
 * Inverts the bound flag on a click and redraws the icon from the flag's watcher rather than from
 * the click, so changes made elsewhere show as well.
 */
#include "presentation/widgets/visibility_toggle_button.h"

#include "presentation/theme/icons.h"

namespace tolvane {

VisibilityToggleButton::VisibilityToggleButton(Observable<bool>* visible, const QColor& color, QWidget* parent)
    : QToolButton(parent), visible_(visible), color_(color) {
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  setIconSize(QSize(20, 20));
  setFocusPolicy(Qt::NoFocus);
  setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 4px; background: transparent; }"));
  // Reads the flag at the moment of the click, so it must outlive the button.
  connect(this, &QToolButton::clicked, this, [this] { visible_->set(!visible_->value()); });
  watch(
      visible_, this, [this] { refresh(); }, true);
}

void VisibilityToggleButton::refresh() {
  setIcon(icons::icon(visible_->value() ? icons::visibilityOff : icons::visibility, color_, 20));
}

}  // namespace tolvane
