#pragma once

// The international number entry: a tappable prefix with the chosen country's flag and "+" dial code, and a
// field for the national digits. The field keeps its country itself (set once from the starting value, then
// only by a pick), reports every edit as a split number, and checks the typed length against the country's
// limits when the owner's form validates.

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

#include "models/country_table.h"
#include "models/phone_number_parts.h"
#include "presentation/theme/field_decoration.h"

namespace tolvane {

class AppTextField;
class CountryPickerButton;

struct PhoneFieldOptions {
  QString initialValue;  // may be a complete number beginning with "+"
  std::optional<QString> initialCountryCode;
  FieldDecoration decoration;
  bool enabled = true;
  std::function<void(const PhoneNumberParts&)> onChanged;
  std::function<void(const Country&)> onCountryChanged;
  QString invalidNumberMessage;
  QString emptyNumberMessage;
};

// The starting country and text. Without a starting country a "+" value picks the country by its code (the
// first row when none fits); otherwise the given country (the United States when none is given, the first
// row when the code is unknown) and its code is taken off the value's front where it is there.
struct PhoneFieldStart {
  Country country;
  QString number;
};
PhoneFieldStart phoneFieldStart(const QString& initialValue, const std::optional<QString>& initialCountryCode);

// The validator's message for `text` in `country`, none when it passes.
std::optional<QString> phoneFieldMessage(const QString& text, const Country& country, const QString& emptyMessage,
                                         const QString& invalidMessage);

class PhoneField : public QWidget {
  Q_OBJECT
 public:
  explicit PhoneField(PhoneFieldOptions options, QWidget* parent = nullptr);

  const Country& selectedCountry() const { return country_; }
  QString text() const;
  AppTextField* field() const { return field_; }
  CountryPickerButton* prefix() const { return prefix_; }
  bool validate();
  // What a pick in the picker does: the country changes, the text stays and only onCountryChanged hears it.
  void selectCountry(const Country& country);
  QCoro::Task<> changeCountry();

 private:
  PhoneFieldOptions options_;
  Country country_;
  AppTextField* field_;
  CountryPickerButton* prefix_;
};

}  // namespace tolvane
