#pragma once

// A text field drawn by a `FieldDecoration`: rounded outline, a label that floats into the outline once the
// field has focus or text, and the validator's message under it. The form validates only when asked
// (`validate`), and the message stays until the next validation.

#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <optional>

#include "presentation/theme/field_decoration.h"

class QLabel;

namespace tolvane {

class AppTextField : public QWidget {
  Q_OBJECT
 public:
  using Validator = std::function<std::optional<QString>(const QString&)>;
  using InputFilter = std::function<QString(const QString&)>;

  explicit AppTextField(FieldDecoration decoration, QWidget* parent = nullptr);

  QLineEdit* input() const { return edit_; }
  QString text() const { return edit_->text(); }
  void setText(const QString& text);
  void setValidator(Validator validator) { validator_ = std::move(validator); }
  // Applied to the text after every edit by the user (for example trimming white space at both ends).
  void setInputFilter(InputFilter filter) { filter_ = std::move(filter); }
  void setSecret(bool secret);
  // A widget at the end of the field (a visibility toggle).
  void setSuffix(QWidget* suffix);
  // A widget at the start of the field (a country prefix).
  void setPrefix(QWidget* prefix);

  // Runs the validator and shows its message; true when there is none.
  bool validate();
  // Drops the validator's message (a form that was reset).
  void clearError();
  QString errorText() const { return error_; }

 Q_SIGNALS:
  void submitted();
  void focusChanged(bool focused);

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QRect boxRect() const;
  void layoutInput();
  FieldDecoration decoration_;
  QLineEdit* edit_;
  QLabel* errorLabel_;
  QWidget* suffix_ = nullptr;
  QWidget* prefix_ = nullptr;
  Validator validator_;
  InputFilter filter_;
  QString error_;
};

}  // namespace tolvane
