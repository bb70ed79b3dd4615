/*
 * Shows the dialer's number and carries edits both ways: typing, cursor moves and selections in
 * the line edit go to the controller, and changes of the controller's field come back through
 * refresh(). The same refresh() decides from call state and number whether the country button or
 * the caption shows. The syncing_ flag separates the user's edits from the widget's own writes.
 */
#include "presentation/screens/dialer/number_display.h"

#include "core/locales/translate.h"
#include "presentation/screens/dialer/dialer_controller.h"
#include "presentation/theme/palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {

NumberDisplay::NumberDisplay(DialerController& dialer, QWidget* parent) : QWidget(parent), dialer_(dialer) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  caption_ = new QLabel(translate(QStringLiteral("DTMF Input")));
  caption_->setAlignment(Qt::AlignCenter);
  caption_->setStyleSheet(QStringLiteral("color:%1;font-size:12px;").arg(palette::muted().name()));
  column->addWidget(caption_);
  auto* line = new QHBoxLayout;
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(0);
  country_ = new QToolButton;
  country_->setObjectName(QStringLiteral("countryButton"));
  country_->setCursor(Qt::PointingHandCursor);
  country_->setAutoRaise(true);
  connect(country_, &QToolButton::clicked, this, &NumberDisplay::openCountryMenu);
  line->addWidget(country_);
  divider_ = new QWidget;
  divider_->setFixedWidth(1);
  divider_->setStyleSheet(QStringLiteral("background:%1;").arg(palette::withOpacity(palette::muted(), 0.35).name(QColor::HexArgb)));
  line->addSpacing(10);
  line->addWidget(divider_);
  line->addSpacing(10);
  field_ = new QLineEdit;
  field_->setObjectName(QStringLiteral("dialField"));
  field_->setFrame(false);
  field_->setPlaceholderText(translate(QStringLiteral("Please enter a phone number")));
  field_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  line->addWidget(field_, 1);
  column->addLayout(line);
  setMaximumWidth(440);

  // Cursor and selection are pushed as well as text, so that the controller knows where in the
  // number the next edit belongs.
  connect(field_, &QLineEdit::textEdited, this, &NumberDisplay::pushFieldToController);
  connect(field_, &QLineEdit::cursorPositionChanged, this, &NumberDisplay::pushFieldToController);
  connect(field_, &QLineEdit::selectionChanged, this, &NumberDisplay::pushFieldToController);
  connect(&dialer_.field, &ObservableBase::changed, this, &NumberDisplay::refresh);
  connect(&dialer_.phoneNumber, &ObservableBase::changed, this, &NumberDisplay::refresh);
  connect(&dialer_.selectedCountry, &ObservableBase::changed, this, &NumberDisplay::refresh);
  connect(&dialer_.engine().callState(), &ObservableBase::changed, this, &NumberDisplay::refresh);
  refresh();
}

// The gap is the spacing of the outer column, between caption and number line. refresh() has to
// follow, since it derives the actual font from baseFont_.
void NumberDisplay::setSizes(int fontSize, int captionGap) {
  baseFont_ = fontSize;
  static_cast<QVBoxLayout*>(layout())->setSpacing(captionGap);
  refresh();
}

// isHidden() reports the widget's own flag, so the answer holds even while the window around it is
// not on screen; isVisible() would then say false.
bool NumberDisplay::showsCountry() const { return !country_->isHidden(); }

bool NumberDisplay::showsCaption() const { return !caption_->isHidden(); }

// QFont reports -1 for a size set in points; this works because refresh() sets a pixel size, first
// from the constructor.
int NumberDisplay::fontSize() const { return field_->font().pixelSize(); }

namespace {

// Without a selection QLineEdit gives -1 as its start, so the cursor position serves as both ends.
// In "12345", a cursor after the 2 gives 2 and 2, and "34" selected gives 2 and 4.
DialField fieldOf(const QLineEdit& edit) {
  const int start = edit.hasSelectedText() ? edit.selectionStart() : edit.cursorPosition();
  const int end = edit.hasSelectedText() ? edit.selectionEnd() : edit.cursorPosition();
  return DialField{edit.text(), start, end};
}

}  // namespace

void NumberDisplay::pushFieldToController() {
  if (!syncing_) dialer_.editField(fieldOf(*field_));
}

void NumberDisplay::refresh() {
  const bool inCall = dialer_.isInCall();
  const QString number = dialer_.phoneNumber.value();
  // A number starting with "+" already names its country, and during a call the field shows DTMF
  // input, so neither gets the country button.
  const bool prefix = !inCall && !number.startsWith(QLatin1Char('+'));
  // Longer numbers get a smaller font to fit: with the default base of 32, ten characters are
  // drawn at 32 pixels and eleven at 24. A leading "+" counts as a character.
  const int font = number.size() > 10 ? baseFont_ - 8 : baseFont_;
  caption_->setVisible(inCall);
  country_->setVisible(prefix);
  divider_->setVisible(prefix);
  const DialCountry& country = dialer_.selectedCountry.value();
  country_->setText(dialCountryFlag(country.code) + QStringLiteral(" ▾ +") + country.dialCode);
  QFont f = field_->font();
  f.setPixelSize(font);
  f.setWeight(QFont::Light);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 2.0);
  field_->setFont(f);
  country_->setFont(f);
  country_->setStyleSheet(QStringLiteral("color:white;"));
  divider_->setFixedHeight(qRound(0.82 * font));
  field_->setAlignment(prefix ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
  field_->setReadOnly(inCall);
  field_->setStyleSheet(QStringLiteral("QLineEdit{color:white;background:transparent;border:none;}"));
  const DialField& wanted = dialer_.field.value();
  // Writing only on a difference keeps the user's cursor and selection in place when the change
  // came from this field in the first place.
  if (!(fieldOf(*field_) == wanted)) {
    // setText() moves the cursor and so emits signals that lead to pushFieldToController().
    // Without the flag that halfway state would overwrite the controller's field before the wanted
    // selection is applied.
    syncing_ = true;
    field_->setText(wanted.text);
    // A selection outside the text is ignored, and the cursor stays where setText() left it, at
    // the end.
    if (wanted.selectionStart >= 0 && wanted.selectionEnd >= wanted.selectionStart && wanted.selectionEnd <= wanted.text.size()) {
      if (wanted.selectionEnd > wanted.selectionStart)
        field_->setSelection(wanted.selectionStart, wanted.selectionEnd - wanted.selectionStart);
      else
        field_->setCursorPosition(wanted.selectionStart);
    }
    syncing_ = false;
  }
}

void NumberDisplay::openCountryMenu() {
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const DialCountry& country : dialCountries()) {
    // The country is captured by value because the action fires after the loop is over.
    menu->addAction(dialCountryFlag(country.code) + QLatin1Char(' ') + country.name + QStringLiteral(" +") + country.dialCode,
                    this, [this, country] { dialer_.selectCountry(country); });
  }
  // popup() returns at once, so the menu lives on the heap and deletes itself when closed.
  menu->popup(country_->mapToGlobal(QPoint(0, country_->height())));
}

}  // namespace tolvane
