/*
 * Builds one row per password rule and keeps the ticks in step with the two line edits it is
 * handed. The constructor makes the rows from the rule list, and a text change in either field
 * evaluates the whole list again and copies the results into the boxes by position. That position
 * is the only link between a rule and its box.
 */
#include "presentation/screens/profile/password_strength_widget.h"

#include "core/locales/translate.h"
#include "core/utils/validation_utils.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/palette.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace tolvane {

// "Abcdefgh" typed twice meets the length, uppercase and match rules. Only A to Z count as
// uppercase, so "É" does not. Two empty fields are equal, yet the match rule stays unmet until
// both hold text.
QList<PasswordRule> PasswordStrengthWidget::rules(const QString& password, const QString& confirmation) {
  static const QRegularExpression upperCase(QStringLiteral("[A-Z]"));
  return {
      {QStringLiteral("Must contain at least 8 characters"), password.size() >= 8},
      {QStringLiteral("Must contain an uppercase letter"), upperCase.match(password).hasMatch()},
      {QStringLiteral("Must contain a special character"),
       ValidationUtils::specialCharacterPattern().match(password).hasMatch()},
      {QStringLiteral("Passwords match"), !password.isEmpty() && !confirmation.isEmpty() && password == confirmation},
  };
}

PasswordStrengthWidget::PasswordStrengthWidget(QLineEdit* password, QLineEdit* confirmation, QWidget* parent)
    : QWidget(parent), password_(password), confirmation_(confirmation) {
  setObjectName(QStringLiteral("PasswordStrength"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  // Empty input will do here, since only the keys are read; refresh() sets the ticks.
  for (const PasswordRule& rule : rules({}, {})) {
    auto* row = new QHBoxLayout;
    auto* box = new QCheckBox(this);
    // The box stays enabled and so keeps its normal look, but neither mouse nor keyboard can reach
    // it.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->setFocusPolicy(Qt::NoFocus);
    auto* label = new QLabel(translate(rule.key), this);
    label->setFont(themeFont(12));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(palette::muted().name()));
    row->addWidget(box);
    row->addWidget(label, 1);
    column->addLayout(row);
    boxes_ << box;
  }
  connect(password_, &QLineEdit::textChanged, this, [this] { refresh(); });
  connect(confirmation_, &QLineEdit::textChanged, this, [this] { refresh(); });
  refresh();
}

QList<bool> PasswordStrengthWidget::ticks() const {
  QList<bool> out;
  for (const QCheckBox* box : boxes_) out << box->isChecked();
  return out;
}

void PasswordStrengthWidget::refresh() {
  const QList<PasswordRule> now = rules(password_->text(), confirmation_->text());
  for (int i = 0; i < now.size() && i < boxes_.size(); ++i) boxes_[i]->setChecked(now[i].met);
}

}  // namespace tolvane
