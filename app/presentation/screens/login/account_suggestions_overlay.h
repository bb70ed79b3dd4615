#pragma once

#include <QWidget>
#include <functional>

#include "presentation/bindings/account_services.h"

class QScrollArea;
class QVBoxLayout;

namespace tolvane {

class LoginController;

// The list of saved accounts under the e-mail field: a badge with the e-mail's first letter, the e-mail and
// a remove button per row; it follows the typed text and the saved accounts, and asks to be dismissed when
// no saved account is left.
class AccountSuggestionsOverlay : public QWidget {
  Q_OBJECT
 public:
  AccountSuggestionsOverlay(LoginController* controller, std::function<void(const SavedAccount&)> onSelect,
                            std::function<void(const QString&)> onRemove, std::function<void()> onDismiss,
                            QWidget* parent = nullptr);

  // The rows now shown.
  QList<SavedAccount> shown() const { return shown_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void rebuild();
  LoginController* controller_;
  std::function<void(const SavedAccount&)> onSelect_;
  std::function<void(const QString&)> onRemove_;
  std::function<void()> onDismiss_;
  QScrollArea* scroll_;
  QWidget* rows_;
  QVBoxLayout* rowsLayout_;
  QList<SavedAccount> shown_;
};

}  // namespace tolvane
