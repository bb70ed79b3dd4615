/*
 * Builds a red-tinted notice out of nested layouts: an outer one that applies the caller's margin,
 * a card inside it, and in the card an icon beside a title and the reason. The widgets are made
 * once in the constructor. Later changes touch only the reason label, whose text is also the
 * stored copy of the reason.
 */
#include "presentation/screens/inbox/sms_sender_ineligible_banner.h"

#include "core/locales/translate.h"
#include "presentation/theme/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tolvane {

SmsSenderIneligibleBanner::SmsSenderIneligibleBanner(const QString& reason, QMargins margin, bool, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("smsSenderIneligibleBanner"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(margin);
  auto* card = new QWidget(this);
  card->setObjectName(QStringLiteral("smsSenderIneligibleCard"));
  // Lets the widget draw its style sheet background. The id selector in the sheet keeps the tint
  // and border off the labels inside the card.
  card->setAttribute(Qt::WA_StyledBackground);
  card->setStyleSheet(QStringLiteral("#smsSenderIneligibleCard{background:rgba(255,93,93,0.14);"
                                     "border:1px solid rgba(255,93,93,0.45);border-radius:12px;}"));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(10);
  auto* icon = new QLabel(icons::glyph(icons::error), card);
  icon->setFont(icons::font(20));
  icon->setStyleSheet(QStringLiteral("color:#FF5D5D;"));
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  auto* title = new QLabel(translate(QStringLiteral("SMS sending unavailable")), card);
  title->setStyleSheet(QStringLiteral("color:#FFFFFF;font-weight:600;"));
  texts->addWidget(title);
  reason_ = new QLabel(reason, card);
  reason_->setObjectName(QStringLiteral("smsSenderIneligibleReason"));
  // Shown literally, so a reason containing "<b>" appears with its brackets instead of as bold
  // text.
  reason_->setTextFormat(Qt::PlainText);
  reason_->setWordWrap(true);
  reason_->setStyleSheet(QStringLiteral("color:#C9CED6;"));
  texts->addWidget(reason_);
  row->addLayout(texts, 1);
  outer->addWidget(card);
}

void SmsSenderIneligibleBanner::setReason(const QString& reason) { reason_->setText(reason); }

QString SmsSenderIneligibleBanner::reason() const { return reason_->text(); }

}  // namespace tolvane
