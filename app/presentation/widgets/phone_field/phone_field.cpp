/*
 * Splits a starting value into a country and national digits, then runs a text field whose prefix
 * button shows that country. A user's edit passes the digit filter, is joined with country_ and
 * goes to onChanged. A press on the prefix goes through changeCountry and the dialog to
 * selectCountry, which swaps country_ and tells only onCountryChanged. The validator reads
 * country_ each time it runs, so a pick changes the length limits without setting the validator
 * again.
 */
#include "presentation/widgets/phone_field/phone_field.h"

#include <QPointer>
#include <QVBoxLayout>

#include "presentation/widgets/app_text_field.h"
#include "presentation/widgets/phone_field/country_picker_button.h"
#include "presentation/widgets/phone_field/country_picker_dialog.h"

namespace tolvane {
namespace {

// Compares with '0' to '9' instead of using QChar::isDigit, which also accepts the digits of other
// scripts. "+1 (20)" becomes "120".
QString digitsOnly(const QString& text) {
  QString out;
  for (QChar c : text)
    if (c >= u'0' && c <= u'9') out.append(c);
  return out;
}

}  // namespace

PhoneFieldStart phoneFieldStart(const QString& initialValue, const std::optional<QString>& initialCountryCode) {
  QString number = initialValue;
  if (!initialCountryCode && number.startsWith(u'+')) {
    number.remove(0, 1);
    const Country* found = countryForDigits(number);
    const Country& country = found ? *found : countries().first();
    // The fallback row's code need not stand at the front, so it is cut only where it does. If
    // "+15550100" finds a country with code "1", "5550100" is left.
    if (number.startsWith(country.fullCountryCode())) number.remove(0, country.fullCountryCode().size());
    return {country, number};
  }
  const Country* found = countryByCode(initialCountryCode.value_or(QStringLiteral("US")));
  const Country& country = found ? *found : countries().first();
  // With code "1" the lead is "+1" for "+15550100" and "1" for "15550100". A "+" number of another
  // country does not match and is returned whole.
  const QString lead = number.startsWith(u'+') ? QLatin1Char('+') + country.fullCountryCode() : country.fullCountryCode();
  if (number.startsWith(lead)) number.remove(0, lead.size());
  return {country, number};
}

std::optional<QString> phoneFieldMessage(const QString& text, const Country& country, const QString& emptyMessage,
                                         const QString& invalidMessage) {
  if (text.isEmpty()) return emptyMessage;
  // Both limits are inclusive: with a minimum of 7 and a maximum of 10, 7 and 10 digits pass while
  // 6 and 11 fail.
  if (isNumeric(text) && (text.size() < country.minLength || text.size() > country.maxLength)) return invalidMessage;
  return std::nullopt;
}

PhoneField::PhoneField(PhoneFieldOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  const PhoneFieldStart start = phoneFieldStart(options_.initialValue, options_.initialCountryCode);
  // Set before the prefix button below is built from it.
  country_ = start.country;
  FieldDecoration decoration = options_.decoration;
  decoration.textColor = Qt::white;
  field_ = new AppTextField(decoration, this);
  field_->setObjectName(QStringLiteral("PhoneNumberField"));
  field_->input()->setFont(themeFont(16));
  field_->input()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  field_->setInputFilter(digitsOnly);
  field_->setText(start.number);
  field_->setEnabled(options_.enabled);
  field_->setValidator([this](const QString& text) {
    return phoneFieldMessage(text, country_, options_.emptyNumberMessage, options_.invalidNumberMessage);
  });
  // Runs after the field's digits-only filter, so the edit is read back as it stands.
  connect(field_->input(), &QLineEdit::textEdited, this, [this] {
    // QLineEdit emits textEdited for the user's edits but not for its own setText, so this reports
    // typing only.
    if (options_.onChanged)
      options_.onChanged(PhoneNumberParts{country_.code, QLatin1Char('+') + country_.fullCountryCode(), text()});
  });

  prefix_ = new CountryPickerButton(country_, {.font = themeFont(14, 500), .showIcon = options_.enabled});
  prefix_->setObjectName(QStringLiteral("PhoneCountryPrefix"));
  prefix_->setEnabled(options_.enabled);
  // The returned task is dropped: a QCoro coroutine starts at once and runs on without it.
  connect(prefix_, &CountryPickerButton::clicked, this, [this] { changeCountry(); });
  field_->setPrefix(prefix_);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(field_);
  setFocusProxy(field_);
}

QString PhoneField::text() const { return field_->text(); }

bool PhoneField::validate() { return field_->validate(); }

void PhoneField::selectCountry(const Country& country) {
  country_ = country;
  prefix_->setCountry(country);
  field_->setPrefix(prefix_);  // lays the text out after the prefix's new width
  // Called last, so an owner that reads selectedCountry() or validates from the callback already
  // gets the new country.
  if (options_.onCountryChanged) options_.onCountryChanged(country);
}

QCoro::Task<> PhoneField::changeCountry() {
  if (!options_.enabled) co_return;
  // The field can be destroyed while the dialog is open; the pointer then turns null, and both the
  // pick and the focus step below are skipped.
  QPointer<PhoneField> self(this);
  // Named, not temporaries of the awaited call: the compiler destroys such temporaries twice.
  std::function<void(const Country&)> onPick = [self](const Country& country) {
    if (self) self->selectCountry(country);
  };
  // A copy, so that the move into the call empties this one and leaves country_ intact.
  Country selected = country_;
  co_await showCountryPickerDialog(std::move(onPick), std::move(selected));
  // Reached after every close of the dialog, with or without a pick.
  if (self) self->field_->setFocus();
}

}  // namespace tolvane
