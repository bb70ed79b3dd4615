/*
 * Provides two panels of the meeting room: a banner that offers the host the first waiting
 * participant, and an overlay that tells the user the meeting has ended. Both start hidden and are
 * driven by one setter each, while user actions go out through callbacks given at construction.
 * The banner remembers the participant it shows, so a click admits that one. The overlay derives
 * its fade, its slight growth and its background from a single progress value.
 */
#include "presentation/screens/meeting_room/meeting_room_panels.h"

#include "core/locales/translate.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/navigation/motion.h"
#include "presentation/screens/meeting_room/meeting_room_icons.h"
#include "presentation/screens/meeting_room/meeting_room_palette.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/elided_label.h"
#include "presentation/widgets/primary_button.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace tolvane {
namespace {

QLabel* roundBadge(char32_t icon, int diameter, const QColor& fill, const QColor& glyph, QWidget* parent) {
  auto* badge = new QLabel(parent);
  badge->setFixedSize(diameter, diameter);
  badge->setAlignment(Qt::AlignCenter);
  // A radius of half the diameter makes the square a circle: 84 gives a radius of 42, and the
  // glyph is drawn at 42 as well.
  badge->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;").arg(fill.name(QColor::HexArgb)).arg(diameter / 2));
  badge->setPixmap(icons::pixmap(icon, diameter / 2, glyph, badge->devicePixelRatioF()));
  return badge;
}

}  // namespace

// Waiting banner

MeetingWaitingBanner::MeetingWaitingBanner(std::function<void(const WaitingParticipant&)> admit,
                                           std::function<void()> openParticipants, QWidget* parent)
    : QWidget(parent), admit_(std::move(admit)), openParticipants_(std::move(openParticipants)) {
  setObjectName(QStringLiteral("MeetingWaitingBanner"));
  setAttribute(Qt::WA_StyledBackground);
  setCursor(Qt::PointingHandCursor);
  setStyleSheet(QStringLiteral("#MeetingWaitingBanner { background: %1; border-radius: 14px; border: 1px solid %2; }")
                    .arg(meeting_palette::sheetNavy().name(),
                         palette::withOpacity(meeting_palette::accentRed(), 0.6).name(QColor::HexArgb)));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 10, 8);
  row->setSpacing(10);
  row->addWidget(roundBadge(meeting_icons::hourglass, 34, palette::withOpacity(meeting_palette::accentRed(), 0.2),
                            meeting_palette::accentRed(), this));
  auto* lines = new QVBoxLayout;
  lines->setSpacing(1);
  line_ = new ElidedLabel(QString(), 1, this);
  line_->setObjectName(QStringLiteral("MeetingWaitingLine"));
  line_->setFont(themeFont(14, 700));
  line_->setColor(palette::white());
  auto* second = new ElidedLabel(textOf("waitingToJoin"), 1, this);
  second->setFont(themeFont(12, 500));
  second->setColor(palette::muted());
  lines->addWidget(line_);
  lines->addWidget(second);
  row->addLayout(lines, 1);
  button_ = new PrimaryButton(textOf("admit"), this);
  button_->setObjectName(QStringLiteral("MeetingWaitingAdmit"));
  button_->setFixedWidth(96);
  connect(button_, &QAbstractButton::clicked, this, [this] {
    // first_ is refreshed only while show_ is true, so testing show_ keeps a click from admitting
    // someone left from an earlier state. The busy test stops a second request for the same
    // participant.
    if (show_ && !button_->property("busy").toBool() && admit_) admit_(first_);
  });
  row->addWidget(button_);
  hide();
}

void MeetingWaitingBanner::setState(bool host, const QList<WaitingParticipant>& waiting,
                                    const std::optional<QString>& admittingIdentity) {
  // An empty list hides the banner even for a host, and first() below is reached only when the
  // list has an entry.
  show_ = host && !waiting.isEmpty();
  if (show_) {
    first_ = waiting.first();
    line_->setText(stage_layout::waitingLine(first_.displayName(), static_cast<int>(waiting.size())));
    // Busy concerns only the participant shown: while the second in the list is being admitted,
    // the button stays enabled for the first.
    const bool busy = admittingIdentity && *admittingIdentity == first_.identity();
    // The flag is kept as a dynamic property of the button, where the click handler and
    // isAdmitting read it back.
    button_->setProperty("busy", busy);
    button_->setLoading(busy);
    button_->setEnabled(!busy);
  }
  setVisible(show_);
}

// show_ is read because isVisible() would also be false while a parent is hidden.
QString MeetingWaitingBanner::line() const { return show_ ? line_->text() : QString(); }

QAbstractButton* MeetingWaitingBanner::admitButton() const { return button_; }

bool MeetingWaitingBanner::isAdmitting() const { return button_->property("busy").toBool(); }

void MeetingWaitingBanner::mouseReleaseEvent(QMouseEvent* event) {
  // A left release counts only while the pointer is still inside, so pressing, dragging out and
  // letting go does nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && openParticipants_)
    openParticipants_();
}

// Ended overlay

MeetingEndedOverlay::MeetingEndedOverlay(std::function<void()> backToMeetings, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MeetingEndedOverlay"));
  column_ = new QWidget(this);
  column_->setObjectName(QStringLiteral("MeetingEndedColumn"));
  auto* column = new QVBoxLayout(column_);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  column->setAlignment(Qt::AlignCenter);
  badge_ = roundBadge(meeting_icons::callEnd, 84, palette::withOpacity(meeting_palette::accentRed(), 0.18),
                      meeting_palette::accentRed(), column_);
  column->addWidget(badge_, 0, Qt::AlignHCenter);
  title_ = new QLabel(column_);
  title_->setObjectName(QStringLiteral("MeetingEndedTitle"));
  // Plain text keeps angle brackets in a text from being read as markup, which a label would
  // otherwise detect by itself.
  title_->setTextFormat(Qt::PlainText);
  title_->setAlignment(Qt::AlignCenter);
  title_->setWordWrap(true);
  title_->setFont(themeFont(22, 700));
  title_->setStyleSheet(QStringLiteral("color: white;"));
  subtitle_ = new QLabel(column_);
  subtitle_->setObjectName(QStringLiteral("MeetingEndedSubtitle"));
  subtitle_->setTextFormat(Qt::PlainText);
  subtitle_->setAlignment(Qt::AlignCenter);
  subtitle_->setWordWrap(true);
  subtitle_->setFont(themeFont(14, 400));
  subtitle_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::blueGrey100().name()));
  column->addWidget(title_);
  column->addWidget(subtitle_);
  column->addSpacing(12);
  button_ = new PrimaryButton(textOf("backToMeetings"), column_);
  button_->setObjectName(QStringLiteral("MeetingEndedBack"));
  button_->setFixedWidth(240);
  // The callback is copied into the lambda, which outlives the constructor's parameter.
  connect(button_, &QAbstractButton::clicked, this, [backToMeetings] {
    if (backToMeetings) backToMeetings();
  });
  column->addWidget(button_, 0, Qt::AlignHCenter);

  // The effect covers the column with its children; the overlay's own background is faded
  // separately in paintEvent.
  opacity_ = new QGraphicsOpacityEffect(column_);
  column_->setGraphicsEffect(opacity_);
  fade_ = new QVariantAnimation(this);
  fade_->setStartValue(0.0);
  fade_->setEndValue(1.0);
  fade_->setEasingCurve(QEasingCurve::OutCubic);
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { applyProgress(v.toDouble()); });
  hide();
}

void MeetingEndedOverlay::setReason(std::optional<MeetingEndReason> reason) {
  // True only on the step from no reason to a reason. A change from one reason to another swaps
  // the icon and the texts without starting the fade again.
  const bool appearing = reason && !reason_;
  // Stored before the badge is drawn, because badgeIcon reads reason_.
  reason_ = reason;
  if (!reason) {
    // The fade is stopped first; a running one would raise the progress again after it is set to
    // 0.
    fade_->stop();
    applyProgress(0);
    hide();
    return;
  }
  // 42 is half the badge's diameter of 84, the size roundBadge used, so the new glyph fits the
  // circle in the same way.
  badge_->setPixmap(icons::pixmap(badgeIcon(), 42, meeting_palette::accentRed(), badge_->devicePixelRatioF()));
  title_->setText(meetingEndReasonTitle(*reason));
  subtitle_->setText(meetingEndReasonSubtitle(*reason));
  show();
  // Puts the overlay above sibling widgets that were created or raised after it.
  raise();
  if (!appearing) return;
  const int ms = motion::duration(350);
  // A duration of zero or less skips the animation and goes straight to the final look.
  if (ms <= 0) {
    applyProgress(1);
    return;
  }
  applyProgress(0);
  fade_->setDuration(ms);
  fade_->start();
}

QString MeetingEndedOverlay::titleText() const { return reason_ ? title_->text() : QString(); }

QString MeetingEndedOverlay::subtitleText() const { return reason_ ? subtitle_->text() : QString(); }

char32_t MeetingEndedOverlay::badgeIcon() const {
  return reason_ && *reason_ == MeetingEndReason::Removed ? meeting_icons::personRemove : meeting_icons::callEnd;
}

QAbstractButton* MeetingEndedOverlay::backButton() const { return button_; }

void MeetingEndedOverlay::applyProgress(double t) {
  progress_ = t;
  opacity_->setOpacity(t);
  // Reruns the geometry code for the new progress. A null event works because resizeEvent ignores
  // its argument and reads size(); it must stay that way.
  resizeEvent(nullptr);
  update();
}

void MeetingEndedOverlay::resizeEvent(QResizeEvent*) {
  // The content grows from 96 % to full size as the panel fades in.
  const double scale = 0.96 + 0.04 * progress_;
  // At progress 0 a panel of 1000 by 500 gives a column of 960 by 480 placed at (20, 10); at
  // progress 1 the column fills the panel.
  const QSize full = size();
  const QSize scaled(qRound(full.width() * scale), qRound(full.height() * scale));
  column_->setGeometry(QRect(QPoint((full.width() - scaled.width()) / 2, (full.height() - scaled.height()) / 2), scaled));
}

void MeetingEndedOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The background's opacity is the progress itself: at 0.5 the navy is half transparent and what
  // lies beneath still shows through.
  p.fillRect(rect(), palette::withOpacity(meeting_palette::sheetNavy(), progress_));
}

}  // namespace tolvane
