#pragma once

// Form validators: each takes the field's text and gives nothing when it is acceptable, else the
// (translated) message to show under the field.

#include <QString>
#include <QValidator>

#include <optional>

class QRegularExpression;

namespace tolvane {

struct ValidationUtils {
  static std::optional<QString> checkEmail(const std::optional<QString>& text,
                                           const std::optional<QString>& customeError = std::nullopt);
  static std::optional<QString> checkStrongPassword(const std::optional<QString>& text);
  static std::optional<QString> checkEmptyField(const std::optional<QString>& text);
  static std::optional<QString> confirmPassword(const QString& text, const QString& toMatch);

  static bool isValidEmail(const QString& text);
  // The twenty characters a strong password needs one of.
  static const QRegularExpression& specialCharacterPattern();
};

// A field edit: the text and the selection (base and extent; -1 when there is none).
struct TextEditValue {
  QString text;
  int selectionBase = -1;
  int selectionExtent = -1;
  bool operator==(const TextEditValue&) const = default;
};

// Strips white space from both edges of a field on every edit, keeping the caret where the user put it.
class TrimEdgesFormatter : public QValidator {
  Q_OBJECT
 public:
  using QValidator::QValidator;
  static TextEditValue format(const TextEditValue& oldValue, const TextEditValue& newValue);
  State validate(QString& input, int& pos) const override;
};

// The one shared instance, for a QLineEdit's validator.
TrimEdgesFormatter* trimEdges();

}  // namespace tolvane
