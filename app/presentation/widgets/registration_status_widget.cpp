/*
 * Shows one registration state as an icon, a label and a spinner in a shared colour. The
 * constructor builds the row, applies the current value once and then applies each change the
 * observable signals. All state reaches the child widgets through apply, so they cannot disagree
 * with status_.
 */
#include "presentation/widgets/registration_status_widget.h"

#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/loading_indicator.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>

namespace tolvane {

namespace {

// "sync" gives 0xE627; a name that is not in the table gives the info icon, so the row always has
// a glyph to draw.
char32_t codePointOf(const QString& name) {
  static const QHash<QString, char32_t> glyphs{
      {"phone_disabled", 0xE9CC}, {"sync", 0xE627}, {"phone_enabled", 0xE9CD}, {"error_outline", 0xE001}};
  return glyphs.value(name, icons::info);
}

// Without a default label, compilers can warn when a new group is not handled. Neutral leaves the
// switch for the muted colour at the end.
QColor colorOf(CallColourGroup group) {
  switch (group) {
    case CallColourGroup::Success:
      return palette::success();
    case CallColourGroup::Error:
      return palette::error();
    case CallColourGroup::Transferring:
      return palette::warning();
    case CallColourGroup::Neutral:
      break;
  }
  return palette::muted();
}

}  // namespace

RegistrationStatusWidget::RegistrationStatusWidget(const Observable<RegistrationStatus>& status, QWidget* parent)
    : QWidget(parent), icon_(new QLabel(this)), label_(new QLabel(this)), spinner_(new Loader(14, palette::muted(), this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  // This stretch and the one after the spinner keep the contents centred at any width.
  row->addStretch();
  row->addWidget(icon_);
  row->addWidget(label_);
  row->addWidget(spinner_);
  row->addStretch();
  QFont font = label_->font();
  font.setPixelSize(12);
  font.setWeight(QFont::DemiBold);
  label_->setFont(font);
  // The signal reports only later changes, so the present value is applied by hand.
  apply(status.value());
  // The lambda holds the observable by reference; Qt drops the connection when either object is
  // destroyed.
  connect(&status, &ObservableBase::changed, this, [this, &status] { apply(status.value()); });
}

QString RegistrationStatusWidget::labelText() const { return label_->text(); }

// isHidden looks at the spinner's own flag, so the answer is right even while the row's window is
// not on the screen; isVisible would then say false.
bool RegistrationStatusWidget::showsSpinner() const { return !spinner_->isHidden(); }

QColor RegistrationStatusWidget::color() const { return colorOf(colourGroup(status_)); }

void RegistrationStatusWidget::apply(RegistrationStatus status) {
  // Stored first, because color() works from status_ and not from the argument.
  status_ = status;
  const QColor tint = color();
  icon_->setPixmap(icons::pixmap(codePointOf(iconName(status)), 16, tint, devicePixelRatioF()));
  label_->setText(label(status));
  // HexArgb writes #AARRGGBB, which keeps the colour's opacity in the style sheet.
  label_->setStyleSheet(QStringLiteral("color: %1;").arg(tint.name(QColor::HexArgb)));
  spinner_->setColor(tint);
  spinner_->setVisible(status != RegistrationStatus::Registered);
}

}  // namespace tolvane
