#include "presentation/widgets/status_badge.h"

#include <QPainter>

#include "presentation/theme/palette.h"
#include "services/sip/agent_state.h"

namespace tolvane {

class StatusBadge::Dot : public QWidget {
 public:
  explicit Dot(StatusBadge* owner) : QWidget(owner), owner_(owner) { setAttribute(Qt::WA_TransparentForMouseEvents); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double ring = owner_->border_;
    QPen pen(palette::surface(), ring);
    p.setPen(pen);
    p.setBrush(owner_->dotColor());
    p.drawEllipse(QRectF(rect()).adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
  }

 private:
  StatusBadge* owner_;
};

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
    : QWidget(parent), child_(child), dot_(nullptr), agentState_(std::move(agentState)), size_(size), border_(borderWidth) {
  setObjectName(QStringLiteral("StatusBadge"));
  child_->setParent(this);
  dot_ = new Dot(this);
  dot_->raise();
}

void StatusBadge::setAgentState(std::optional<QString> agentState) {
  agentState_ = std::move(agentState);
  dot_->update();
}

QSize StatusBadge::sizeHint() const {
  return child_->sizeHint().expandedTo(child_->minimumSize());
}

void StatusBadge::resizeEvent(QResizeEvent*) {
  child_->setGeometry(rect());
  const int side = qRound(size_);
  dot_->setGeometry(width() - 1 - side, height() - 1 - side, side, side);
  dot_->raise();
}

}  // namespace tolvane
