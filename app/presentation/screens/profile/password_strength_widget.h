#pragma once

// The live checklist under a new password: four rules, each ticked once the typed text meets it. The ticks
// only show; tapping them does nothing.

#include <QList>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLineEdit;

namespace tolvane {

struct PasswordRule {
  QString key;  // the row's text key
  bool met = false;
};

class PasswordStrengthWidget : public QWidget {
  Q_OBJECT
 public:
  PasswordStrengthWidget(QLineEdit* password, QLineEdit* confirmation, QWidget* parent = nullptr);

  // The rows for a new password and its confirmation, in the order shown.
  static QList<PasswordRule> rules(const QString& password, const QString& confirmation);
  QList<bool> ticks() const;

 private:
  void refresh();

  QLineEdit* password_;
  QLineEdit* confirmation_;
  QList<QCheckBox*> boxes_;
};

}  // namespace tolvane
