/*
 * Stacks a caption, a line of digits, a dial pad and a hide button in one column. The pad is
 * handed the onDigit callback, and nothing here adds a digit to the display: the shown text
 * changes only when the owner calls setDigits() with the whole string.
 */
#include "presentation/screens/call/dtmf_keypad.h"

#include "core/locales/translate.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/dial_keypad.h"
#include "presentation/widgets/text_button.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvane {

DtmfKeypad::DtmfKeypad(std::function<void(const QString&)> onDigit, std::function<void()> onHide, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("DtmfKeypad"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 12, 24, 16);
  column->setSpacing(0);
  auto* caption = new QLabel(translate(QStringLiteral("DTMF Input")), this);
  caption->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(palette::muted().name()));
  column->addWidget(caption);
  column->addSpacing(8);
  // A single space stands in for "no digits", so the label has text to size itself by.
  display_ = new QLabel(QStringLiteral(" "), this);
  display_->setObjectName(QStringLiteral("DtmfDisplay"));
  display_->setTextFormat(Qt::PlainText);
  display_->setAlignment(Qt::AlignCenter);
  display_->setStyleSheet(
      QStringLiteral("color: white; font-size: 22px; letter-spacing: 1px; background: %1; border-radius: 12px;"
                     " padding: 8px 12px;")
          .arg(palette::raisedSurface().name()));
  column->addWidget(display_);
  column->addSpacing(16);
  keypad_ = new DialKeypad(std::move(onDigit), {}, 0, 8, this);
  column->addWidget(keypad_);
  hide_ = makeTextButton(translate(QStringLiteral("Hide Keypad")), palette::white(), this);
  hide_->setObjectName(QStringLiteral("HideKeypad"));
  hide_->setIcon(icons::icon(icons::dialpad, palette::white(), 20));
  // An empty onHide is accepted; the click then does nothing.
  connect(hide_, &QPushButton::clicked, this, [onHide = std::move(onHide)] {
    if (onHide) onHide();
  });
  column->addWidget(hide_, 0, Qt::AlignHCenter);
}

void DtmfKeypad::setDigits(const QString& digits) {
  // Long digit strings keep their newest digits in view.
  const QFontMetrics fm(display_->font());
  // The 24 covers the 12px padding on both sides, so a contents width of 200 leaves 176 for
  // digits. At a width of 24 or less the room is 0, and the 10000 below leaves ordinary strings
  // uncut.
  const int room = std::max(0, display_->contentsRect().width() - 24);
  display_->setText(digits.isEmpty() ? QStringLiteral(" ") : fm.elidedText(digits, Qt::ElideLeft, room > 0 ? room : 10000));
}

// Returns the text as cut to fit, which may lack the oldest digits; trimming turns the placeholder
// space back into an empty string.
QString DtmfKeypad::shownDigits() const { return display_->text().trimmed(); }

}  // namespace tolvane
