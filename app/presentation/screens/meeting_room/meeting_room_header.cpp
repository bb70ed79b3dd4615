/*
 * Builds the meeting's top bar once in the constructor; afterwards setState changes only texts and
 * visibility. Clicks go out through the callbacks in MeetingHeaderActions, each tested before it
 * is called, so an unset one leaves its button without effect. The constructor ends by applying a
 * default state, which hides the recording badge and the waiting count until a real state arrives.
 */
#include "presentation/screens/meeting_room/meeting_room_header.h"

#include "core/locales/translate.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/screens/meeting_room/meeting_room_icons.h"
#include "presentation/screens/meeting_room/meeting_room_palette.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/elided_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {
namespace {

// Shared by the waiting and the participants button, which differ in icon, fill and object name.
// The text is left empty here and filled in by setState.
QPushButton* countButton(char32_t icon, const QColor& fill, const QString& name, QWidget* parent) {
  auto* b = new QPushButton(parent);
  b->setObjectName(name);
  b->setCursor(Qt::PointingHandCursor);
  b->setIcon(icons::icon(icon, palette::white(), 18));
  b->setFont(themeFont(13, 700));
  // The fill is written with its alpha: the participants button uses white at 0.10, which would
  // turn solid white if only the RGB part were written.
  b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 14px;"
                                  " padding: 4px 10px; }")
                       .arg(fill.name(QColor::HexArgb)));
  return b;
}

// The app's icon, or a square with a video camera when the image is not there.
QLabel* appIcon(QWidget* parent) {
  auto* icon = new QLabel(parent);
  icon->setObjectName(QStringLiteral("MeetingHeaderIcon"));
  icon->setFixedSize(36, 36);
  icon->setAlignment(Qt::AlignCenter);
  const QPixmap image(QStringLiteral(":/assets/images/app_icon_android.png"));
  // A resource that cannot be loaded gives a null pixmap rather than an error, so this test picks
  // the fallback.
  if (!image.isNull()) {
    // The image is fitted inside the square without distortion: one of 72 by 36 becomes 36 by 18,
    // and the label's alignment centres it.
    icon->setPixmap(image.scaled(36, 36, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  } else {
    icon->setPixmap(icons::pixmap(meeting_icons::videocam, 22, palette::white(), icon->devicePixelRatioF()));
    icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(meeting_palette::activeBlue().name()));
  }
  return icon;
}

}  // namespace

MeetingRoomHeader::MeetingRoomHeader(MeetingHeaderActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("MeetingRoomHeader"));
  // A QWidget subclass does not paint a style sheet background by itself; this attribute makes it
  // do so.
  setAttribute(Qt::WA_StyledBackground);
  // The selector names this widget, so the background does not spread to the child widgets.
  setStyleSheet(QStringLiteral("#MeetingRoomHeader { background: %1; }").arg(meeting_palette::sheetNavy().name()));
  setFixedHeight(kHeight);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 8, 12, 8);
  row->setSpacing(8);

  back_ = new QToolButton(this);
  back_->setObjectName(QStringLiteral("MeetingHeaderBack"));
  back_->setAutoRaise(true);
  back_->setCursor(Qt::PointingHandCursor);
  back_->setIcon(icons::icon(meeting_icons::arrowBack, palette::white(), 22));
  back_->setIconSize(QSize(22, 22));
  connect(back_, &QToolButton::clicked, this, [this] {
    if (actions_.back) actions_.back();
  });
  row->addWidget(back_);
  row->addWidget(appIcon(this));

  auto* lines = new QVBoxLayout;
  lines->setSpacing(0);
  title_ = new ElidedLabel(QString(), 1, this);
  title_->setObjectName(QStringLiteral("MeetingHeaderTitle"));
  title_->setFont(themeFont(15, 700));
  title_->setColor(palette::white());
  subtitle_ = new ElidedLabel(QString(), 1, this);
  subtitle_->setObjectName(QStringLiteral("MeetingHeaderSubtitle"));
  subtitle_->setFont(themeFont(12, 500));
  subtitle_->setColor(palette::muted());
  // Equal stretches above and below keep the title and the subtitle vertically centred together.
  lines->addStretch(1);
  lines->addWidget(title_);
  lines->addWidget(subtitle_);
  lines->addStretch(1);
  // The text column is the one item in the row with a stretch factor, so it takes the spare width
  // and the items after it gather at the far end.
  row->addLayout(lines, 1);

  rec_ = new QWidget(this);
  rec_->setObjectName(QStringLiteral("MeetingRecBadge"));
  rec_->setAttribute(Qt::WA_StyledBackground);
  rec_->setToolTip(textOf("recordingInProgress"));
  rec_->setStyleSheet(QStringLiteral("#MeetingRecBadge { background: %1; border-radius: 12px; }")
                          .arg(palette::withOpacity(meeting_palette::accentRed(), 0.25).name(QColor::HexArgb)));
  // The dot and the text are children of the badge, so one setVisible on the badge shows or hides
  // them together.
  auto* recRow = new QHBoxLayout(rec_);
  recRow->setContentsMargins(8, 3, 10, 3);
  recRow->setSpacing(5);
  auto* dot = new QLabel(rec_);
  dot->setPixmap(icons::pixmap(meeting_icons::recordDot, 12, meeting_palette::accentRed(), dot->devicePixelRatioF()));
  auto* recText = new QLabel(textOf("recBadge"), rec_);
  recText->setFont(themeFont(11, 800));
  recText->setStyleSheet(QStringLiteral("color: %1;").arg(meeting_palette::accentRed().name()));
  recRow->addWidget(dot);
  recRow->addWidget(recText);
  row->addWidget(rec_);

  waiting_ = countButton(meeting_icons::hourglass, meeting_palette::accentRed(), QStringLiteral("MeetingHeaderWaiting"), this);
  people_ = countButton(meeting_icons::group, palette::withOpacity(palette::white(), 0.10),
                        QStringLiteral("MeetingHeaderParticipants"), this);
  // Both counts open the participants. The waiting count is added first, and while it is hidden
  // the layout gives it no space.
  for (QPushButton* b : {waiting_, people_}) {
    connect(b, &QPushButton::clicked, this, [this] {
      if (actions_.openParticipants) actions_.openParticipants();
    });
    row->addWidget(b);
  }
  invite_ = new QToolButton(this);
  invite_->setObjectName(QStringLiteral("MeetingHeaderInvite"));
  invite_->setAutoRaise(true);
  invite_->setCursor(Qt::PointingHandCursor);
  invite_->setToolTip(textOf("invitePeople"));
  invite_->setIcon(icons::icon(meeting_icons::personAdd, palette::white(), 22));
  invite_->setIconSize(QSize(22, 22));
  connect(invite_, &QToolButton::clicked, this, [this] {
    if (actions_.openInvite) actions_.openInvite();
  });
  row->addWidget(invite_);
  setState({});
}

// The width comes from the layout, while the height repeats the fixed height set in the
// constructor.
QSize MeetingRoomHeader::sizeHint() const { return {QWidget::sizeHint().width(), kHeight}; }

QAbstractButton* MeetingRoomHeader::backButton() const { return back_; }

void MeetingRoomHeader::setState(const MeetingHeaderState& state) {
  title_->setText(state.title);
  subtitle_->setText(state.subtitle);
  rec_->setVisible(state.recording);
  // Both conditions are needed: a host with 0 waiting sees no button, and neither does someone who
  // is not host when the count is 3. The number is written either way, so it is current when the
  // button appears.
  waiting_->setVisible(state.host && state.waitingCount > 0);
  waiting_->setText(QString::number(state.waitingCount));
  people_->setText(QString::number(state.participantCount));
}

}  // namespace tolvane
