/*
 * Draws the meeting's control buttons and opens their menus. The round action and the layout
 * button paint a circle with an icon; the split toggle paints one pill under two invisible click
 * areas. Setters store state and ask for a repaint, and paintEvent() derives the look from that
 * state. Both menus are built anew on opening and placed by openMenuAbove(), whose handle tells
 * whether the menu is still open.
 */
#include "presentation/screens/meeting_room/meeting_controls.h"

#include "core/locales/translate.h"
#include "presentation/screens/meeting_room/meeting_room_icons.h"
#include "presentation/screens/meeting_room/meeting_room_palette.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/loading_indicator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvane {
namespace {

// Opacity of a whole control while it is disabled.
constexpr double kDimmed = 0.45;

// A plain clickable area that draws nothing itself: the parts of a split toggle.
class Part : public QAbstractButton {
 public:
  using QAbstractButton::QAbstractButton;

 protected:
  // QAbstractButton requires a paintEvent(). It is left empty so that the pill and icons painted
  // by the parent show through.
  void paintEvent(QPaintEvent*) override {}
};

// Centres the icon in the box: size 24 in a 48 px circle starting at (4, 4) has its centre at 28
// and is drawn from (16, 16).
void drawIconPixmap(QPainter& p, char32_t glyph, const QRectF& box, int size, const QColor& color, qreal dpr) {
  const QPixmap pixmap = icons::pixmap(glyph, size, color, dpr);
  p.drawPixmap(QPointF(box.center().x() - size / 2.0, box.center().y() - size / 2.0), pixmap);
}

// Paints rings of 6, 4 and 2 px, largest first. Their faint fills overlap, so the glow grows
// stronger towards the circle. The caller must have switched the pen off, and must paint its
// circle afterwards to cover the middle.
void drawGlow(QPainter& p, const QRectF& circle) {
  QColor glow = meeting_palette::activeBlue();
  for (int ring = 6; ring >= 1; ring -= 2) {
    glow.setAlpha(28);
    p.setBrush(glow);
    p.drawEllipse(circle.adjusted(-ring, -ring, ring, ring));
  }
}

// The panel has no parent, so it must be handed to openMenuAbove(), which inserts or deletes it.
// The id selector keeps the border and background off the rows inside.
QWidget* menuPanel(const QString& name) {
  auto* panel = new QWidget;
  panel->setObjectName(name);
  panel->setAttribute(Qt::WA_StyledBackground);
  panel->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 12px; border: 1px solid %3; }")
                           .arg(name, meeting_palette::sheetNavy().name(),
                                palette::withOpacity(palette::white(), 0.12).name(QColor::HexArgb)));
  return panel;
}

QPushButton* menuRow(const QString& text, bool selected, QWidget* parent) {
  auto* row = new QPushButton(text, parent);
  row->setCursor(Qt::PointingHandCursor);
  row->setFlat(true);
  // The text from the left edge, the chosen row's check mark at the right one, clear of the text.
  if (selected) {
    auto* tick = new QLabel(row);
    tick->setObjectName(QStringLiteral("MeetingMenuRowTick"));
    tick->setPixmap(icons::pixmap(meeting_icons::check, 18, palette::white(), row->devicePixelRatioF()));
    // Pressing or hovering over the tick counts for the row beneath it.
    tick->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 12, 0);
    line->addStretch(1);
    line->addWidget(tick);
  }
  // The 40 px of right padding clear the tick, which takes 18 px plus its 12 px margin. A selected
  // row uses the same blue on hover, so its marking does not change under the mouse.
  row->setStyleSheet(QStringLiteral("QPushButton { color: white; text-align: left; padding: 8px 40px 8px 14px; border: none;"
                                    " border-radius: 8px; background: %1; } QPushButton:hover { background: %2; }"
                                    " QPushButton:disabled { color: %3; }")
                         .arg(selected ? meeting_palette::activeBlue().name() : QStringLiteral("transparent"),
                              selected ? meeting_palette::activeBlue().name()
                                       : palette::withOpacity(palette::white(), 0.08).name(QColor::HexArgb),
                              palette::muted().name()));
  return row;
}

}  // namespace

// Takes over the content: without an overlay or an anchor it is deleted and an empty handle is
// returned.
OverlayHandle openMenuAbove(QWidget* anchor, QWidget* content, int minWidth) {
  Overlay* overlay = Overlay::main();
  if (!overlay || !anchor) {
    delete content;
    return {};
  }
  content->adjustSize();
  // Measured after adjustSize(), because the offset below depends on it. The menu moves up by the
  // anchor's height, its own height and an 8 px gap: a 56 px anchor and a 200 px menu give -264.
  const int height = content->sizeHint().height();
  // The outside-tap callback needs the handle that insert() has yet to return, so it shares one
  // that is filled in by the assignment.
  auto handle = std::make_shared<OverlayHandle>();
  *handle = overlay->insert(content, {.placement = OverlayPlacement::Anchored,
                                      .anchor = anchor,
                                      .anchorOffset = QPoint(0, -(anchor->height() + height + 8)),
                                      .minWidth = minWidth,
                                      .onOutsideTap = [handle] { handle->close(); }});
  return *handle;
}

// Round action

MeetingRoundAction::MeetingRoundAction(char32_t icon, QWidget* parent)
    : RoundButton(parent), icon_(icon), spinner_(new Loader(22, palette::white(), this)) {
  setObjectName(QStringLiteral("MeetingRoundAction"));
  spinner_->hide();
}

void MeetingRoundAction::setIconGlyph(char32_t icon) {
  icon_ = icon;
  update();
}

void MeetingRoundAction::setHighlighted(bool on) {
  highlighted_ = on;
  update();
}

void MeetingRoundAction::setActionEnabled(bool on) {
  enabled_ = on;
  refreshCursor();
  update();
}

// While busy, the spinner stands in for the icon, and paintEvent() leaves out both the icon and
// the dimming.
void MeetingRoundAction::setBusy(bool on) {
  busy_ = on;
  spinner_->setVisible(on);
  update();
}

void MeetingRoundAction::setBadgeCount(int count) {
  badge_ = count;
  update();
}

// A fixed colour wins over the highlighted and idle fills; an empty value brings them back. The
// glow still follows the highlight.
void MeetingRoundAction::setFixedColor(std::optional<QColor> color) {
  color_ = color;
  update();
}

void MeetingRoundAction::setDiameter(int diameter) {
  // Must come before setFixedSize(), since sizeHint() is computed from it.
  diameter_ = diameter;
  setFixedSize(sizeHint());
  updateGeometry();
}

QString MeetingRoundAction::badgeText() const { return stage_layout::badgeText(badge_); }

QColor MeetingRoundAction::fillColor() const {
  if (color_) return *color_;
  return highlighted_ ? meeting_palette::activeBlue() : meeting_palette::idleGrey();
}

// Leaves 4 px on each side of the circle: a diameter of 48 gives a 56 px square.
QSize MeetingRoundAction::sizeHint() const { return {diameter_ + 8, diameter_ + 8}; }

void MeetingRoundAction::resizeEvent(QResizeEvent*) {
  // The spinner is not in a layout, so it is centred by hand after a resize.
  const QSize s = spinner_->sizeHint();
  spinner_->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
}

void MeetingRoundAction::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!enabled_ && !busy_) p.setOpacity(kDimmed);
  const QRectF circle((width() - diameter_) / 2.0, (height() - diameter_) / 2.0, diameter_, diameter_);
  p.setPen(Qt::NoPen);
  // Painted before the circle, which then covers all but the outer rim of the glow.
  if (highlighted_) drawGlow(p, circle);
  p.setBrush(fillColor());
  p.drawEllipse(circle);
  if (!busy_) drawIconPixmap(p, icon_, circle, diameter_ / 2, palette::white(), devicePixelRatioF());
  const QString badge = badgeText();
  if (!badge.isEmpty()) {
    const QFont font = themeFont(10, 700);
    // At least as wide as it is high, so a short count looks round. Text 20 px wide gives a 30 px
    // pill, aligned to the widget's top right corner.
    const int w = std::max(18, QFontMetrics(font).horizontalAdvance(badge) + 10);
    const QRectF pill(width() - w, 0, w, 18);
    p.setBrush(meeting_palette::accentRed());
    p.drawRoundedRect(pill, 9, 9);
    p.setPen(palette::white());
    p.setFont(font);
    p.drawText(pill, Qt::AlignCenter, badge);
  }
}

// Split toggle

MeetingSplitToggle::MeetingSplitToggle(QWidget* parent) : QWidget(parent), main_(new Part(this)), chevron_(new Part(this)) {
  setObjectName(QStringLiteral("MeetingSplitToggle"));
  main_->setObjectName(QStringLiteral("MeetingSplitMain"));
  chevron_->setObjectName(QStringLiteral("MeetingSplitChevron"));
  // The parts themselves are never disabled, only their cursor changes, so the enabled state is
  // tested on the click.
  connect(main_, &QAbstractButton::clicked, this, [this] {
    if (enabled_ && mainAction_) mainAction_();
  });
  connect(chevron_, &QAbstractButton::clicked, this, &MeetingSplitToggle::toggleMenu);
  setControlHeight(48);
}

// Replaces the whole state in one call. A menu that is open stays open and takes on the new labels
// and enabled state.
void MeetingSplitToggle::setState(char32_t icon, const QString& mainTooltip, const QString& chevronTooltip, bool off,
                                  bool enabled, std::function<void()> mainAction, QList<MeetingMenuItem> items) {
  icon_ = icon;
  off_ = off;
  enabled_ = enabled;
  mainAction_ = std::move(mainAction);
  items_ = std::move(items);
  main_->setToolTip(mainTooltip);
  chevron_->setToolTip(chevronTooltip);
  for (QAbstractButton* part : {main_, chevron_}) part->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
  if (menu_.isOpen()) {
    // The rows read like the main part and follow the enabled state.
    const QList<QAbstractButton*> rows = menuRows();
    // Rows are matched to items by position and are neither added nor removed here. With two rows
    // open and three new items, the third appears the next time the menu opens.
    for (int i = 0; i < rows.size() && i < items_.size(); ++i) {
      rows[i]->setText(items_[i].label);
      rows[i]->setEnabled(enabled);
    }
  }
  update();
}

// A height of 48 gives a 48 px main part, a 1 px gap for the divider and a 28 px chevron part: 77
// px wide in all. The 8 px of extra height leave 4 px above and below.
void MeetingSplitToggle::setControlHeight(int height) {
  height_ = height;
  const int mainWidth = height;
  const int chevronWidth = height / 2 + 4;
  setFixedSize(mainWidth + chevronWidth + 1, height + 8);
  main_->setGeometry(0, 4, mainWidth, height);
  chevron_->setGeometry(mainWidth + 1, 4, chevronWidth, height);
  updateGeometry();
}

QSize MeetingSplitToggle::sizeHint() const { return size(); }

// Rows are found by type in the order they were created, which has to match items_. Another button
// added to the panel would upset that pairing. A handle without content gives an empty list.
QList<QAbstractButton*> MeetingSplitToggle::menuRows() const {
  QWidget* content = menu_.content();
  return content ? content->findChildren<QAbstractButton*>() : QList<QAbstractButton*>{};
}

void MeetingSplitToggle::toggleMenu() {
  if (!enabled_) return;
  if (menu_.isOpen()) {
    menu_.close();
    return;
  }
  QWidget* panel = menuPanel(QStringLiteral("MeetingSplitMenu"));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(6, 6, 6, 6);
  column->setSpacing(2);
  QPointer<MeetingSplitToggle> self(this);
  for (int i = 0; i < items_.size(); ++i) {
    QPushButton* row = menuRow(items_[i].label, false, panel);
    row->setEnabled(enabled_);
    // The row remembers its position, not the action, so a click runs whatever setState() last
    // stored there. The menu closes first, and the bounds check covers a list that has become
    // shorter.
    connect(row, &QPushButton::clicked, this, [self, i] {
      if (!self) return;
      self->menu_.close();
      if (self->enabled_ && i < self->items_.size() && self->items_[i].action) self->items_[i].action();
    });
    column->addWidget(row);
  }
  menu_ = openMenuAbove(this, panel, 150);
}

void MeetingSplitToggle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!enabled_) p.setOpacity(kDimmed);
  // Starts 4 px down, like the two parts, so the painted pill and the click areas coincide.
  const QRectF pill(0, 4, width(), height_);
  p.setPen(Qt::NoPen);
  p.setBrush(off_ ? meeting_palette::mutedRed() : meeting_palette::idleGrey());
  p.drawRoundedRect(pill, height_ / 2.0, height_ / 2.0);
  drawIconPixmap(p, icon_, QRectF(main_->geometry()), height_ / 2, palette::white(), devicePixelRatioF());
  p.setBrush(palette::withOpacity(palette::white(), 0.25));
  // QRect::right() is the last column inside the rectangle, so adding 1 hits the gap between the
  // parts. At height 48 the line is at x = 48, from y = 16, and 24 px high.
  p.drawRect(QRectF(main_->geometry().right() + 1, 4 + height_ * 0.25, 1, height_ * 0.5));
  drawIconPixmap(p, meeting_icons::chevronDown, QRectF(chevron_->geometry()), height_ / 3 + 2, palette::white(),
            devicePixelRatioF());
}

// Layout menu button

MeetingLayoutMenuButton::MeetingLayoutMenuButton(std::function<void(MeetingLayoutMode)> onChoose, QWidget* parent)
    : RoundButton(parent), onChoose_(std::move(onChoose)) {
  setObjectName(QStringLiteral("MeetingLayoutButton"));
  onTap = [this] { toggleMenu(); };
  setMode(MeetingLayoutMode::Auto);
  setDiameter(48);
}

// Called by the owner when the layout changes. A choice in the menu is only reported through
// onChoose_ and does not alter mode_ by itself.
void MeetingLayoutMenuButton::setMode(MeetingLayoutMode mode) {
  mode_ = mode;
  setToolTip(translate(QStringLiteral("adjustView")) + QStringLiteral(" \u2014 ") + meetingLayoutModeLabel(mode));
  update();
}

void MeetingLayoutMenuButton::setActionEnabled(bool on) {
  enabled_ = on;
  refreshCursor();
  update();
}

void MeetingLayoutMenuButton::setDiameter(int diameter) {
  // Set first, because sizeHint() reads it on the next line.
  diameter_ = diameter;
  setFixedSize(sizeHint());
  updateGeometry();
}

QSize MeetingLayoutMenuButton::sizeHint() const { return {diameter_ + 8, diameter_ + 8}; }

// Blue marks an open menu or any layout other than Auto. As the answer depends on the menu,
// opening and closing it call for a repaint.
bool MeetingLayoutMenuButton::isBlue() const { return menu_.isOpen() || mode_ != MeetingLayoutMode::Auto; }

// Closes an open menu, otherwise builds a new one, so the ticked row and the footer show the mode
// in force at that moment.
void MeetingLayoutMenuButton::toggleMenu() {
  if (!enabled_) return;
  if (menu_.isOpen()) {
    menu_.close();
    update();
    return;
  }
  QWidget* panel = menuPanel(QStringLiteral("MeetingLayoutMenu"));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(6, 8, 6, 8);
  column->setSpacing(2);
  auto* heading = new QLabel(translate(QStringLiteral("adjustView")).toUpper(), panel);
  heading->setObjectName(QStringLiteral("MeetingLayoutMenuHeading"));
  heading->setFont(themeFont(11, 700));
  heading->setStyleSheet(QStringLiteral("color: %1; padding: 2px 8px;").arg(palette::muted().name()));
  column->addWidget(heading);
  QPointer<MeetingLayoutMenuButton> self(this);
  for (MeetingLayoutMode mode : kMeetingLayoutModes) {
    // The row whose mode equals mode_ gets the tick and the blue background.
    QPushButton* row = menuRow(meetingLayoutModeLabel(mode), mode == mode_, panel);
    row->setObjectName(QStringLiteral("MeetingLayoutMenuRow"));
    connect(row, &QPushButton::clicked, this, [self, mode] {
      if (self) self->choose(mode);
    });
    column->addWidget(row);
  }
  auto* divider = new QWidget(panel);
  divider->setFixedHeight(1);
  divider->setAttribute(Qt::WA_StyledBackground);
  divider->setStyleSheet(QStringLiteral("background: %1;").arg(palette::withOpacity(palette::white(), 0.12).name(QColor::HexArgb)));
  column->addWidget(divider);
  auto* footer = new QLabel(translate(QStringLiteral("layoutCurrent")) + QStringLiteral(": ") + meetingLayoutModeLabel(mode_),
                            panel);
  footer->setObjectName(QStringLiteral("MeetingLayoutMenuFooter"));
  footer->setStyleSheet(QStringLiteral("color: %1; padding: 2px 8px;").arg(palette::muted().name()));
  column->addWidget(footer);
  menu_ = openMenuAbove(this, panel, 200);
  update();
  connect(panel, &QObject::destroyed, this, [self] {
    if (self) self->update();
  });
}

// A disabled button ignores the choice and leaves the menu open. Otherwise the menu is closed and
// a repaint requested before the callback runs.
void MeetingLayoutMenuButton::choose(MeetingLayoutMode mode) {
  if (!enabled_) return;
  menu_.close();
  update();
  if (onChoose_) onChoose_(mode);
}

void MeetingLayoutMenuButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!enabled_) p.setOpacity(kDimmed);
  const QRectF circle((width() - diameter_) / 2.0, (height() - diameter_) / 2.0, diameter_, diameter_);
  p.setPen(Qt::NoPen);
  // The glow belongs to the open menu alone; a layout other than Auto turns the circle blue
  // without it.
  if (menu_.isOpen()) drawGlow(p, circle);
  p.setBrush(isBlue() ? meeting_palette::activeBlue() : meeting_palette::idleGrey());
  p.drawEllipse(circle);
  drawIconPixmap(p, meeting_icons::viewQuilt, circle, diameter_ / 2, palette::white(), devicePixelRatioF());
}

}  // namespace tolvane
