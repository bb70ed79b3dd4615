/*
 * Paints a child widget and a state dot over its bottom right corner in a single paint event. The
 * child is kept at the badge's size but off the screen, and is rendered through the badge's own
 * painter.
 */
#include "presentation/widgets/status_badge.h"

#include <QPainter>

#include "presentation/theme/palette.h"
#include "models/agent_state.h"

namespace tolvane {

// Offline leaves the switch for the grey at the end, as would a value outside the listed states.
QColor StatusBadge::dotColorFor(const std::optional<QString>& agentState) {
  switch (agentStateFromApi(agentState)) {
    case AgentState::Online:
      return palette::argb(0xFF34C85A);
    case AgentState::Away:
      return palette::argb(0xFFFFC107);
    case AgentState::DoNotDisturb:
      return palette::argb(0xFFA100FF);
    case AgentState::Offline:
      break;
  }
  return palette::argb(0xFF7A8194);
}

StatusBadge::StatusBadge(QWidget* child, std::optional<QString> agentState, double size, double borderWidth,
                         QWidget* parent)
    : QWidget(parent), child_(child), agentState_(std::move(agentState)), size_(size), border_(borderWidth) {
  setObjectName(QStringLiteral("StatusBadge"));
  // The child is drawn here, under the dot, rather than shown as a widget of its own beneath a dot widget.
  child_->setParent(this);
  // Lets show() make the child count as visible without putting it on the screen itself.
  child_->setAttribute(Qt::WA_DontShowOnScreen);
  child_->show();
}

void StatusBadge::setAgentState(std::optional<QString> agentState) {
  agentState_ = std::move(agentState);
  update();
}

QSize StatusBadge::sizeHint() const {
  // Takes the larger value in each direction: a plain widget fixed at 40 by 40 has a hint of -1 by
  // -1, and the result is 40 by 40.
  return child_->sizeHint().expandedTo(child_->minimumSize());
}

// No layout holds the child, so it is resized by hand.
void StatusBadge::resizeEvent(QResizeEvent*) { child_->resize(size()); }

void StatusBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Leaving out DrawWindowBackground keeps the child's window background from being painted behind
  // it.
  child_->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
  p.setRenderHint(QPainter::Antialiasing);
  const double side = size_;
  // Stays 1 pixel clear of the right and bottom edges: a dot of 12 in a badge 40 wide starts at
  // 27.
  const QRectF dot(width() - 1 - side, height() - 1 - side, side, side);
  p.setPen(QPen(palette::surface(), border_));
  p.setBrush(dotColor());
  // A pen is centred on the outline, so shrinking by half the border keeps the ring inside the
  // dot's size: with 12 and a border of 2, the ellipse is 10 wide and its ring ends at 12.
  p.drawEllipse(dot.adjusted(border_ / 2, border_ / 2, -border_ / 2, -border_ / 2));
}

}  // namespace tolvane
