/*
 * Lays out a card as a row: a received-call glyph, a column of text lines and a decline button.
 * The constructor builds the widgets once and leaves the name and number lines blank; setCaller
 * fills those two and can be called again when the caller's details change. A press on the button
 * only runs the callback given at construction, and the card does not hide itself.
 */
#include "presentation/widgets/waiting_call_banner.h"

#include "core/locales/translate.h"
#include "models/contact_phone_utils.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/text_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvane {
namespace {

QLabel* line(QWidget* parent, int pixelSize, const QColor& colour, int weight) {
  auto* label = new QLabel(parent);
  // By default QLabel guesses the format, so a caller name holding HTML tags would be rendered as
  // rich text.
  label->setTextFormat(Qt::PlainText);
  // HexArgb keeps the alpha channel, which the dimmed number and hint lines rely on; the default
  // name() gives only red, green and blue.
  label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3; background: transparent;")
                           .arg(colour.name(QColor::HexArgb))
                           .arg(pixelSize)
                           .arg(weight));
  return label;
}

}  // namespace

WaitingCallBanner::WaitingCallBanner(std::function<void()> onDecline, bool compact, QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("WaitingCallBanner"));
  setStyleSheet(QStringLiteral("#WaitingCallBanner { background: %1; border-radius: 14px; }")
                    .arg(palette::argb(0xFF0B1826).name()));
  const QColor white(Qt::white);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(compact ? 10 : 14, 10, 8, 10);
  row->setSpacing(10);
  auto* glyph = new QLabel(icons::glyph(icons::callReceived), this);
  glyph->setFont(icons::font(18));
  glyph->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(palette::success().name()));
  row->addWidget(glyph, 0, Qt::AlignTop);

  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  auto* title = line(this, 11, palette::success(), 600);
  title->setText(translate(QStringLiteral("incomingCallWaitingTitle")));
  name_ = line(this, 14, white, 700);
  name_->setObjectName(QStringLiteral("WaitingCallerName"));
  number_ = line(this, 12, palette::withOpacity(white, 0.62), 400);
  number_->setObjectName(QStringLiteral("WaitingCallerNumber"));
  auto* hint = line(this, 11, palette::withOpacity(white, 0.72), 400);
  hint->setText(translate(QStringLiteral("finishActiveCallToAnswerHint")));
  hint->setWordWrap(true);
  hint->setContentsMargins(0, 2, 0, 0);
  for (QLabel* label : {title, name_, number_, hint}) column->addWidget(label);
  row->addLayout(column, 1);

  decline_ = makeTextButton(translate(QStringLiteral("Decline")), palette::argb(0xFFFF5D5D), this, 13);
  decline_->setObjectName(QStringLiteral("WaitingCallDecline"));
  // An empty callback is accepted and makes the press do nothing.
  connect(decline_, &QPushButton::clicked, this, [onDecline = std::move(onDecline)] {
    if (onDecline) onDecline();
  });
  row->addWidget(decline_, 0, Qt::AlignVCenter);
}

void WaitingCallBanner::setCaller(const QString& name, const std::optional<QString>& number) {
  const QString shown = name.trimmed().isEmpty() ? translate(QStringLiteral("Unknown")) : name.trimmed();
  name_->setText(shown);
  const QString trimmed = number.value_or(QString()).trimmed();
  // When the name is itself a phone number written differently, plain text comparison would miss
  // it and the card would show the number twice. A name without digits, such as Anna, skips the
  // phone match and keeps its number line.
  const bool sameNumber =
      !normalizedPhoneDigits(shown).isEmpty() && phoneNumberMatches(trimmed, shown);
  const bool showNumber = !trimmed.isEmpty() && trimmed != shown && !sameNumber;
  number_->setText(showNumber ? trimmed : QString());
  number_->setVisible(showNumber);
}

}  // namespace tolvane
