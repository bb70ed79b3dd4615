#pragma once

// The SIP registration row of the dialer and the profile page: the state's icon and label in its colour,
// with a small spinner while the line is not registered. It follows the engine's observable state.

#include "core/observable.h"
#include "services/sip/call_enums.h"

#include <QWidget>

class QLabel;

namespace tolvane {

class Loader;

class RegistrationStatusWidget : public QWidget {
  Q_OBJECT
 public:
  explicit RegistrationStatusWidget(const Observable<RegistrationStatus>& status, QWidget* parent = nullptr);

  RegistrationStatus status() const { return status_; }
  QString labelText() const;
  bool showsSpinner() const;
  QColor color() const;

 private:
  void apply(RegistrationStatus status);

  RegistrationStatus status_ = RegistrationStatus::Unregistered;
  QLabel* icon_;
  QLabel* label_;
  Loader* spinner_;
};

}  // namespace tolvane
