#pragma once

// The sheet that takes a transfer's target and then follows its second leg. Outside a transfer call it shows
// the number entry with "Cancel" and "Transfer"/"Call"; once the call state names a target it shows the leg's
// card (target, status, consultation time) and the actions that finish it. It holds no call logic: every
// action is the opener's, and the form follows the inputs the opener passes on every change.

#include "models/dial_countries.h"
#include "services/sip/call_enums.h"
#include "presentation/widgets/sheet_frame.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace tolvane {

class DialKeypad;
class ElidedLabel;
class RoundDialButton;

struct TransferCallInputs {
  TransferStatus status = TransferStatus::Idle;
  std::optional<QString> target;
  qint64 elapsedSeconds = 0;
  bool registered = false;
  bool operator==(const TransferCallInputs&) const = default;
};

struct TransferCallActions {
  std::function<std::optional<QString>(const QString& number)> blockReason;
  std::function<void()> onCancel;
  std::function<void(const QString& number)> onTransfer;
  std::function<void()> onComplete;
  std::function<void()> onConference;
  std::function<void()> onEndTransferCall;
  std::function<void(const QString& digit)> onDtmf;
};

class TransferCallSheet : public SheetFrame {
  Q_OBJECT
 public:
  TransferCallSheet(TransferAction action, DialCountry country, TransferCallActions actions,
                    QWidget* parent = nullptr);

  void setInputs(const TransferCallInputs& inputs);
  bool isInTransferCall() const;
  QString effectiveNumber() const;
  // Why the main button is disabled for the typed number; none when it is enabled or the field is empty.
  std::optional<QString> blockingText() const;
  void selectCountry(const DialCountry& country);
  const DialCountry& country() const { return country_; }
  void onDigitPressed(const QString& digit);
  void backspace();
  void clearField();

  QLabel* titleLabel() const { return title_; }
  QLabel* statusLabel() const { return status_; }
  QToolButton* closeButton() const { return close_; }
  QWidget* numberEntry() const { return entry_; }
  QToolButton* countryButton() const { return countryButton_; }
  QLineEdit* field() const { return field_; }
  RoundDialButton* backspaceButton() const { return backspace_; }
  QWidget* callCard() const { return card_; }
  ElidedLabel* targetLabel() const { return target_; }
  QLabel* timeLabel() const { return time_; }
  DialKeypad* keypad() const { return keypad_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* mainButton() const { return main_; }
  QLabel* blockLabel() const { return block_; }
  QPushButton* completeButton() const { return complete_; }
  QPushButton* conferenceButton() const { return conference_; }
  QPushButton* endButton() const { return end_; }

 private:
  QWidget* buildHeader();
  QWidget* buildNumberEntry();
  QWidget* buildCallCard();
  QWidget* buildInitialActions();
  QWidget* buildCallActions();
  void onFieldEdited();
  void normalizeField();
  QCoro::Task<> openCountryPicker();
  void refresh();
  void refreshHeader();
  void refreshEntry();
  void refreshCard();
  void refreshActions();

  TransferAction action_;
  DialCountry country_;
  TransferCallActions actions_;
  TransferCallInputs inputs_;
  bool rewriting_ = false;

  QLabel* icon_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* status_ = nullptr;
  QToolButton* close_ = nullptr;
  QWidget* entry_ = nullptr;
  QToolButton* countryButton_ = nullptr;
  QLineEdit* field_ = nullptr;
  RoundDialButton* backspace_ = nullptr;
  QWidget* card_ = nullptr;
  QLabel* cardIcon_ = nullptr;
  ElidedLabel* target_ = nullptr;
  QLabel* time_ = nullptr;
  DialKeypad* keypad_ = nullptr;
  QWidget* initialActions_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* main_ = nullptr;
  QLabel* block_ = nullptr;
  QWidget* callActions_ = nullptr;
  QPushButton* complete_ = nullptr;
  QPushButton* conference_ = nullptr;
  QPushButton* end_ = nullptr;
};

}  // namespace tolvane
