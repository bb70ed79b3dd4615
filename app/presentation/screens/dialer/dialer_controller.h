#pragma once

// The dialer's number entry and call start: the dial field with its caret, the country that completes a
// national number, the number a call goes to, and the call button's lock against double starts. Call work
// goes to the engine; refusals and failures are reported through `showError`.

#include "core/observable.h"
#include "models/did_model.h"
#include "presentation/screens/dialer/dial_countries.h"
#include "presentation/screens/dialer/dialer_engine.h"

#include <QObject>
#include <QPointer>
#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tolvane {

// The dial field's text and selection; a negative start or end means no valid selection.
struct DialField {
  QString text;
  int selectionStart = 0;
  int selectionEnd = 0;
  bool operator==(const DialField&) const = default;
};

class DialerController : public QObject {
  Q_OBJECT
 public:
  // `ownExtension` gives the signed-in user's extension route (empty without a user).
  DialerController(DialerEngine& engine, std::function<QString()> ownExtension, QObject* parent = nullptr);

  Observable<QString> phoneNumber{QString()};
  Observable<DialField> field{DialField{}};
  Observable<DialCountry> selectedCountry{defaultDialCountry()};
  Observable<bool> isPlacingCall{false};
  Observable<std::optional<DidModel>> selectedDid;

  // Title and message of an error toast; the toast by default.
  std::function<void(const QString&, const QString&)> showError;

  bool isInCall() const;
  bool isCallButtonLocked() const;
  QString effectiveOutboundNumber() const;

  // The user edits the field (typing, pasting); the controller's own rewrites go through the display.
  void editField(DialField next);
  void setPhoneNumber(const QString& number);
  void onKeyPressed(const QString& key);
  void onBackspace();
  void clearNumber();
  void selectCountry(const DialCountry& country);
  QCoro::Task<> makeCall();
  QCoro::Task<> dialNumber(QString number);

 Q_SIGNALS:
  // A call start ended, placed or not: the recent activity refreshes after it.
  void callAttempted();

 private:
  void syncDisplayText(const QString& text);
  void stripRedundantCountryPrefix();
  void applyCompleteNumber(const QString& complete, const QString& fallback);

  DialerEngine& engine_;
  std::function<QString()> ownExtension_;
  bool suppressFieldSync_ = false;
};

}  // namespace tolvane
