/*
 * Shows a heading and two large cards, one for a blind and one for an attended transfer, and
 * reports the chosen action through a callback. The constructor installs the column and then has
 * addOption() build each card and append it there. A click only calls onSelected_; what happens to
 * the sheet afterwards is left to the callback.
 */
#include "presentation/screens/call/transfer_type_sheet.h"

#include "presentation/widgets/sheet_frame.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvane {

TransferTypeSheet::TransferTypeSheet(std::function<void(TransferAction)> onSelected, QWidget* parent)
    : SheetFrame(QStringLiteral("TransferTypeSheet"), {}, parent), onSelected_(std::move(onSelected)) {
  // addOption() reaches this column through layout(), so it has to be installed before the first
  // option is added.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 10, 24, 24);
  column->setSpacing(6);
  addDragHandle(column, this);
  column->addSpacing(8);
  auto* heading = new QLabel(QStringLiteral("Transfer Call"), this);
  heading->setStyleSheet(QStringLiteral("color: white; font-size: 20px; font-weight: 600;"));
  column->addWidget(heading);
  auto* subtitle = new QLabel(QStringLiteral("Select transfer type"), this);
  subtitle->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(palette::muted().name()));
  column->addWidget(subtitle);
  column->addSpacing(12);
  blind_ = addOption(TransferAction::Blind, icons::phoneForwarded,
                     QStringLiteral("Transfer the call immediately without speaking to the recipient first."));
  column->addSpacing(6);
  attended_ = addOption(TransferAction::Attended, icons::supportAgent,
                        QStringLiteral("Speak with the recipient before completing the transfer. You can also "
                                       "convert to a conference call."));
}

// Conference has no card here, so asking for it gives null.
QAbstractButton* TransferTypeSheet::option(TransferAction action) const {
  return action == TransferAction::Blind ? blind_ : action == TransferAction::Attended ? attended_ : nullptr;
}

QAbstractButton* TransferTypeSheet::addOption(TransferAction action, char32_t glyph, const QString& description) {
  // The whole card is the tap target.
  auto* card = new QPushButton(this);
  // Both cards share this name. The id selector below keeps the background and hover colour on the
  // card and off its labels.
  card->setObjectName(QStringLiteral("TransferOption"));
  card->setCursor(Qt::PointingHandCursor);
  card->setStyleSheet(QStringLiteral("#TransferOption { background: %1; border: none; border-radius: 14px; }"
                                     " #TransferOption:hover { background: %2; }")
                          .arg(palette::surface().name(), palette::raisedSurface().name()));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(16, 14, 12, 14);
  row->setSpacing(14);
  auto* icon = new QLabel(card);
  icon->setPixmap(icons::pixmap(glyph, 26, palette::success(), devicePixelRatioF()));
  // The icon, the texts and the chevron let the mouse through, so a press anywhere on them reaches
  // the card.
  icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(icon);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  auto* name = new QLabel(title(action), card);
  name->setStyleSheet(QStringLiteral("color: white; font-size: 16px; font-weight: 600; background: transparent;"));
  auto* detail = new QLabel(description, card);
  detail->setWordWrap(true);
  detail->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; background: transparent;").arg(palette::muted().name()));
  for (QLabel* label : {name, detail}) {
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(label);
  }
  row->addLayout(texts, 1);
  auto* chevron = new QLabel(card);
  chevron->setPixmap(icons::pixmap(icons::chevronRight, 22, palette::muted(), devicePixelRatioF()));
  chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(chevron);
  // A QPushButton takes its size from its own text and icon, which are empty here, and not from a
  // layout inside it. Without this minimum the card would be too low for its texts.
  card->setMinimumHeight(row->sizeHint().height());
  // The action is captured by value, so each card reports its own.
  connect(card, &QPushButton::clicked, this, [this, action] {
    if (onSelected_) onSelected_(action);
  });
  layout()->addWidget(card);
  return card;
}

}  // namespace tolvane
