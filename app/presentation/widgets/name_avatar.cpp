#include "presentation/widgets/name_avatar.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include "core/extensions/on_string.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/widgets/status_badge.h"

namespace tolvane {
namespace {

// Gradient pairs, picked by the name's hash so a person keeps one colour everywhere.
const std::pair<quint32, quint32> kGradients[] = {
    {0xFF5B9DFF, 0xFF3A6FD8}, {0xFFD74127, 0xFFA5350C}, {0xFF34C85A, 0xFF1E8E3E}, {0xFFF59E0B, 0xFFC77700},
    {0xFFA100FF, 0xFF6B00B3}, {0xFF14B8A6, 0xFF0E7C70}, {0xFFEC4899, 0xFFB0246E}, {0xFF64748B, 0xFF3F4B5B},
};

}  // namespace

class NameAvatar::Face : public QWidget {
 public:
  explicit Face(NameAvatar* owner) : QWidget(owner), owner_(owner) { setAttribute(Qt::WA_TransparentForMouseEvents); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& pair = kGradients[qHash(owner_->name_.trimmed()) % std::size(kGradients)];
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, QColor::fromRgba(pair.first));
    gradient.setColorAt(1, QColor::fromRgba(pair.second));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawEllipse(QRectF(rect()));
    p.setPen(Qt::white);
    const QString text = owner_->options_.showIcon ? QString() : owner_->initials();
    if (text.isEmpty()) {
      p.setFont(icons::font(qRound(height() * 0.6)));
      p.drawText(rect(), Qt::AlignCenter, icons::glyph(icons::person));
    } else {
      p.setFont(themeFont(height() * 0.38, 600));
      p.drawText(rect(), Qt::AlignCenter, text);
    }
  }

 private:
  NameAvatar* owner_;
};

NameAvatar::NameAvatar(const QString& name, Options options, QWidget* parent)
    : QWidget(parent), name_(name), options_(std::move(options)), face_(new Face(this)) {
  setObjectName(QStringLiteral("NameAvatar"));
  const int side = qRound(options_.diameter);
  setFixedSize(side, side);
  if (options_.onTap) setCursor(Qt::PointingHandCursor);
  if (options_.showPresence && !options_.showIcon) {
    const double dot = std::clamp(options_.diameter / 4, 8.0, 12.0);
    face_->setParent(nullptr);
    badge_ = new StatusBadge(face_, options_.agentState, dot, 1.5, this);
    badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
}

QString NameAvatar::initials() const {
  return OnString::initials(name_);
}

QSize NameAvatar::sizeHint() const {
  const int side = qRound(options_.diameter);
  return {side, side};
}

void NameAvatar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && options_.onTap && rect().contains(event->position().toPoint())) {
    options_.onTap();
  }
}

void NameAvatar::resizeEvent(QResizeEvent*) {
  if (badge_) {
    badge_->setGeometry(rect());
  } else {
    face_->setGeometry(rect());
  }
}

}  // namespace tolvane
