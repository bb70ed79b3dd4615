/*
 * Builds the row's widgets once in the constructor and refills them in `setItem`; until that has
 * run, the texts are empty and there is no avatar. Whether `callBack` is set decides the
 * behaviour: with it the row has a call button and a single click is held back by a timer, without
 * it a click opens at once. Enter and leave events set one hover flag, which drives both the
 * button's opacity and the painted card.
 */
#include "presentation/screens/dialer/activity_tile.h"

#include "core/locales/translate.h"
#include "presentation/screens/dialer/activity_row_style.h"
#include "presentation/screens/dialer/circle_icon_button.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/elided_label.h"
#include "presentation/widgets/name_avatar.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {

namespace {
const QColor kCallGreen = QColor::fromRgba(0xFF34C85A);
const QColor kDetailGrey = QColor::fromRgba(0xFF7A8194);
}  // namespace

ActivityTile::ActivityTile(std::function<void()> open, std::function<void()> callBack, QWidget* parent)
    : QWidget(parent), open_(std::move(open)), callBack_(std::move(callBack)) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  pendingOpen_.setSingleShot(true);
  // The timer is started only in `mouseReleaseEvent`, after `open_` was found set, so it is called
  // here without a test.
  connect(&pendingOpen_, &QTimer::timeout, this, [this] { open_(); });
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 8, 10, 8);
  row->setSpacing(12);
  avatarSlot_ = new QWidget;
  avatarSlot_->setFixedSize(40, 40);
  // The layout installs itself on the slot given as its parent, which is why the result is not
  // kept. The fixed slot holds the avatar's place, so `setItem` can swap the avatar without
  // touching the row's layout.
  new QHBoxLayout(avatarSlot_);
  avatarSlot_->layout()->setContentsMargins(0, 0, 0, 0);
  row->addWidget(avatarSlot_);
  auto* text = new QVBoxLayout;
  text->setSpacing(3);
  name_ = new ElidedLabel;
  QFont nameFont = name_->font();
  nameFont.setPixelSize(14);
  nameFont.setWeight(QFont::DemiBold);
  name_->setFont(nameFont);
  name_->setColor(palette::white());
  text->addWidget(name_);
  auto* detailRow = new QHBoxLayout;
  detailRow->setSpacing(4);
  icon_ = new QLabel;
  icon_->setFont(icons::font(13));
  detailRow->addWidget(icon_);
  detail_ = new ElidedLabel;
  QFont detailFont = detail_->font();
  detailFont.setPixelSize(11);
  detail_->setFont(detailFont);
  detail_->setColor(kDetailGrey);
  detailRow->addWidget(detail_, 1);
  text->addLayout(detailRow);
  // The text column takes the spare width, which keeps the pill and the call button at the right
  // edge.
  row->addLayout(text, 1);
  pill_ = new QLabel;
  // The background needs the `HexArgb` form: plain `name()` drops the alpha and would paint a
  // solid green.
  pill_->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:9px;padding:1px 7px;font-size:11px;")
                           .arg(kCallGreen.name(), palette::withOpacity(kCallGreen, 0.18).name(QColor::HexArgb)));
  row->addWidget(pill_);
  if (callBack_) {
    call_ = circleIconButton(translate(QStringLiteral("Call")), icons::phone, kCallGreen, [this] { callBack_(); });
    call_->setObjectName(QStringLiteral("callBack"));
    // The button owns the effect once it is set. `setHovered` casts it back to this type
    // unchecked, so a different kind of effect here would break that cast.
    auto* fade = new QGraphicsOpacityEffect(call_);
    fade->setOpacity(0.7);
    call_->setGraphicsEffect(fade);
    row->addWidget(call_);
  }
}

void ActivityTile::setItem(const InboxItemModel& item, const QString& displayName, qint64 unread) {
  // A refresh with the same name keeps the avatar widget. The null test is needed for the first
  // call, because an empty display name would equal the initial `avatarName_` and no avatar would
  // be built.
  if (!avatar_ || avatarName_ != displayName) {
    delete avatar_;
    avatarName_ = displayName;
    avatar_ = new NameAvatar(displayName, {.diameter = 40, .onTap = [this] { if (open_) open_(); }});
    avatarSlot_->layout()->addWidget(avatar_);
  }
  name_->setText(displayName);
  const ActivityRowStyle style = activityRowStyle(item);
  const QString detail = activityDetailLine(item, displayName);
  icon_->setText(icons::glyph(style.icon));
  icon_->setStyleSheet(QStringLiteral("color:%1;").arg(style.colour.name()));
  // The icon hides along with an empty detail, so a call with no separate number and no date shows
  // just its name.
  icon_->setVisible(!detail.isEmpty());
  detail_->setText(detail);
  detail_->setVisible(!detail.isEmpty());
  pill_->setText(unread > 0 ? QString::number(unread) : QString());
  pill_->setVisible(unread > 0);
}

QString ActivityTile::nameText() const { return name_->text(); }

QString ActivityTile::detailText() const { return detail_->text(); }

// `isHidden` reads the pill's own flag, so the answer also holds while the tile itself is not on
// screen, when `isVisible` would be false.
QString ActivityTile::unreadText() const { return pill_->isHidden() ? QString() : pill_->text(); }

bool ActivityTile::hasCallButton() const { return call_ != nullptr; }

void ActivityTile::setHovered(bool hovered) {
  hovered_ = hovered;
  if (call_) static_cast<QGraphicsOpacityEffect*>(call_->graphicsEffect())->setOpacity(hovered ? 1.0 : 0.7);
  update();
}

void ActivityTile::enterEvent(QEnterEvent*) { setHovered(true); }

void ActivityTile::leaveEvent(QEvent*) { setHovered(false); }

void ActivityTile::mouseReleaseEvent(QMouseEvent* event) {
  // Letting go outside the tile, after dragging off it, opens nothing.
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()) || !open_) return;
  // A call row waits to see whether a second click makes this a call-back instead.
  if (callBack_) pendingOpen_.start(QApplication::doubleClickInterval());
  else open_();
}

void ActivityTile::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (!callBack_) return;
  pendingOpen_.stop();
  callBack_();
}

void ActivityTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(palette::withOpacity(palette::white(), hovered_ ? 0.16 : 0.06), 1));
  p.setBrush(palette::withOpacity(palette::white(), hovered_ ? 0.08 : 0.03));
  // The half-pixel inset keeps the 1-pixel outline inside the widget: on a tile 200 wide the
  // rectangle runs from 0.5 to 199.5, so the stroke covers 0 to 200 and is not cut off at the
  // edges.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

}  // namespace tolvane
