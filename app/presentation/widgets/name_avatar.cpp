/*
 * Shows a round avatar whose colours and initials both come from the name. The outer widget keeps
 * the size and takes the clicks, while the inner Face paints, reading the name and options through
 * its owner at each paint. With presence wanted, the face is handed to a StatusBadge that fills
 * the avatar instead; badge_ being set tells resizeEvent which of the two to lay out.
 */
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

// The Material colour families without Grey, each as its shades 50, 100 and 900: one name keeps one
// family on every screen and in every run, so the pick must not depend on a per-process hash seed.
struct Family {
  quint32 shade50, shade100, shade900;
};
// Count and order matter: colorIndex takes the hash modulo the table's size, so adding, removing
// or moving an entry gives existing names other colours.
const Family kFamilies[] = {
    {0xFFFFEBEE, 0xFFFFCDD2, 0xFFB71C1C}, {0xFFFCE4EC, 0xFFF8BBD0, 0xFF880E4F}, {0xFFF3E5F5, 0xFFE1BEE7, 0xFF4A148C},
    {0xFFEDE7F6, 0xFFD1C4E9, 0xFF311B92}, {0xFFE8EAF6, 0xFFC5CAE9, 0xFF1A237E}, {0xFFE3F2FD, 0xFFBBDEFB, 0xFF0D47A1},
    {0xFFE1F5FE, 0xFFB3E5FC, 0xFF01579B}, {0xFFE0F7FA, 0xFFB2EBF2, 0xFF006064}, {0xFFE0F2F1, 0xFFB2DFDB, 0xFF004D40},
    {0xFFE8F5E9, 0xFFC8E6C9, 0xFF1B5E20}, {0xFFF1F8E9, 0xFFDCEDC8, 0xFF33691E}, {0xFFF9FBE7, 0xFFF0F4C3, 0xFF827717},
    {0xFFFFFDE7, 0xFFFFF9C4, 0xFFF57F17}, {0xFFFFF8E1, 0xFFFFECB3, 0xFFFF6F00}, {0xFFFFF3E0, 0xFFFFE0B2, 0xFFE65100},
    {0xFFFBE9E7, 0xFFFFCCBC, 0xFFBF360C}, {0xFFEFEBE9, 0xFFD7CCC8, 0xFF3E2723}, {0xFFECEFF1, 0xFFCFD8DC, 0xFF263238},
};

// The icon font's "group" glyph.

// Jenkins' one-at-a-time hash over the UTF-16 code units, cut to 30 bits, never 0.
quint32 textHash(const QString& text) {
  // The sums rely on unsigned 32-bit wrap-around. An empty text leaves h at 0, which is returned
  // as 1, so an empty name gets the family at index 1.
  quint32 h = 0;
  for (const QChar c : text) {
    h += c.unicode();
    h += h << 10;
    h ^= h >> 6;
  }
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  h &= (1u << 30) - 1;
  return h == 0 ? 1 : h;
}

}  // namespace

class NameAvatar::Face : public QWidget {
 public:
  // Clicks pass through the face, so that the avatar's own mouseReleaseEvent gets them.
  explicit Face(NameAvatar* owner) : QWidget(owner), owner_(owner) { setAttribute(Qt::WA_TransparentForMouseEvents); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Family& family = kFamilies[NameAvatar::colorIndex(owner_->name_)];
    QLinearGradient gradient(rect().topLeft(), rect().bottomLeft());
    gradient.setColorAt(0, QColor::fromRgba(family.shade50));
    gradient.setColorAt(1, QColor::fromRgba(family.shade100));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawEllipse(QRectF(rect()));
    p.setPen(QColor::fromRgba(family.shade900));
    if (owner_->options_.showIcon) {
      // Text scales with the face: at a height of 40 the icon is 20 and the initials are 13.3.
      p.setFont(icons::font(qRound(height() * 0.5)));
      p.drawText(rect(), Qt::AlignCenter, icons::glyph(icons::group));
    } else {
      p.setFont(themeFont(height() / 3.0, 500));
      p.drawText(rect(), Qt::AlignCenter, owner_->initials());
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
  // The icon wins over presence: an avatar that shows the group icon gets no dot.
  if (options_.showPresence && !options_.showIcon) {
    // A quarter of the diameter, held within 8 to 12: 32 gives 8, 40 gives 10 and 56 gives 12.
    const double dot = std::clamp(options_.diameter / 4, 8.0, 12.0);
    // The face leaves the avatar before the badge gets it. Its owner_ pointer is separate from the
    // Qt parent, so it still paints this avatar's name.
    face_->setParent(nullptr);
    badge_ = new StatusBadge(face_, options_.agentState, dot, 1.5, this);
    badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
}

QString NameAvatar::initials() const {
  const QString initials = OnString::initials(name_);
  if (initials.isEmpty()) return QStringLiteral("\u25D5\u203F\u25D5");
  // Three or more characters are cut to the first two, so "ABC" shows as "AB".
  return initials.size() >= 3 ? initials.left(2) : initials;
}

int NameAvatar::colorIndex(const QString& name) { return static_cast<int>(textHash(name) % std::size(kFamilies)); }

QSize NameAvatar::sizeHint() const {
  const int side = qRound(options_.diameter);
  return {side, side};
}

void NameAvatar::mouseReleaseEvent(QMouseEvent* event) {
  // A press that is dragged off the avatar before the release does not count as a tap.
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
