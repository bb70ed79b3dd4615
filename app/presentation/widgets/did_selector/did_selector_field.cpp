/*
 * Draws a clickable box naming one line and opens the line sheet when it is clicked. The text, the
 * blocked mark and the hint are worked out once in the constructor from the line and the user of
 * that moment; line_ is not changed afterwards, not even by a choice in the sheet. The sheet
 * reports that choice straight to the owner's action, so showing another line takes a new field.
 */
#include "presentation/widgets/did_selector/did_selector_field.h"

#include "core/locales/translate.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace tolvane {

DidSelectorField::DidSelectorField(DidModel line, std::function<void(DidModel)> choose, DidSelectorMode mode,
                                   DidSelectorSource source, QWidget* parent)
    : QWidget(parent), line_(std::move(line)), choose_(std::move(choose)), mode_(mode), source_(std::move(source)) {
  // One snapshot serves both the label and the hint, so the two cannot disagree about the user.
  // Without a source it is none, and the label falls back to the bare number.
  const std::optional<UserModel> user = source_.user ? source_.user->value() : std::nullopt;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 8, 16, 4);
  column->setSpacing(6);
  box_ = new QWidget;
  box_->setObjectName(QStringLiteral("didField"));
  box_->setAttribute(Qt::WA_StyledBackground);
  box_->setCursor(Qt::PointingHandCursor);
  box_->setStyleSheet(QStringLiteral("#didField{background:%1;border:1px solid %2;border-radius:12px;}")
                          .arg(palette::withOpacity(palette::white(), 0.05).name(QColor::HexArgb),
                               palette::withOpacity(palette::white(), 0.12).name(QColor::HexArgb)));
  // The box is a plain widget with no click signal, so its mouse events are caught here. The
  // labels inside leave mouse events unhandled, and a click on them therefore reaches the box too.
  box_->installEventFilter(this);
  auto* row = new QHBoxLayout(box_);
  row->setContentsMargins(12, 10, 8, 10);
  auto* phone = new QLabel(icons::glyph(icons::phone));
  phone->setFont(icons::font(18));
  phone->setStyleSheet(QStringLiteral("color:white;"));
  row->addWidget(phone);
  label_ = new QLabel(selectedLineLabel(user, line_, mode_));
  // The text may include a queue name, which must not be read as rich text.
  label_->setTextFormat(Qt::PlainText);
  label_->setStyleSheet(QStringLiteral("color:white;"));
  row->addWidget(label_, 1);
  if (mode_.faxScreen && line_.isFaxOutboundDisabled()) {
    auto* blocked = new QLabel(translate(QStringLiteral("faxBlocked")));
    blocked->setStyleSheet(QStringLiteral("color:%1;").arg(palette::error().name()));
    row->addWidget(blocked);
  }
  auto* drop = new QLabel(icons::glyph(icons::arrowDropDown));
  drop->setFont(icons::font(22));
  drop->setStyleSheet(QStringLiteral("color:white;"));
  row->addWidget(drop);
  column->addWidget(box_);
  hint_ = new QLabel(translate(
      QStringLiteral("Fax number: outgoing calls only. Incoming calls to this number go to the fax service.")));
  hint_->setWordWrap(true);
  hint_->setStyleSheet(QStringLiteral("color:%1;font-size:12px;").arg(palette::muted().name()));
  hint_->setVisible(isCallOnlyFaxLine(user, line_, mode_));
  column->addWidget(hint_);
}

QString DidSelectorField::label() const { return label_->text(); }

// Asks for the explicit hidden flag instead of isVisible(), which would be false as long as the
// field itself is not on screen.
bool DidSelectorField::showsCallsOnlyHint() const { return !hint_->isHidden(); }

// The sheet gets its own copies of the line, action and source, so it does not depend on this
// field staying alive.
ChangeDidSheet* DidSelectorField::openSheet() { return ChangeDidSheet::open(line_, choose_, mode_, source_); }

bool DidSelectorField::eventFilter(QObject* watched, QEvent* event) {
  // Acts on release and only inside the box, so a press that is dragged off and let go elsewhere
  // opens nothing. Other buttons and events go on to the default handling.
  if (watched == box_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && box_->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
    openSheet();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tolvane
