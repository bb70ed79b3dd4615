#pragma once

// The form in which the user schedules a meeting: title, date and time, passcode, participant limit, four
// settings, and invitations to colleagues and outside addresses. It checks its input, hands the request to
// the submit callback and closes only when that reports success; a failure leaves every input as it was.

#include "presentation/screens/meetings/schedule_meeting_form.h"

#include "presentation/navigation/overlay.h"
#include "presentation/widgets/sheet_frame.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tolvane {

class PrimaryButton;

class ScheduleMeetingSheet : public SheetFrame {
  Q_OBJECT
 public:
  using Submit = std::function<QCoro::Task<bool>(MeetingScheduleRequest)>;

  ScheduleMeetingSheet(QList<TeamChatUserModel> colleagues, Submit onSubmit, QWidget* parent = nullptr);

  // Opens the sheet in the main window's overlay; completes when it has closed.
  static QCoro::Task<> show(QList<TeamChatUserModel> colleagues, Submit submit);
  static ScheduleMeetingSheet* current();

  ScheduleMeetingForm& form() { return form_; }
  QLineEdit* titleField() const { return title_; }
  QLineEdit* maxField() const { return max_; }
  QLineEdit* emailField() const { return email_; }
  QLineEdit* searchField() const { return search_; }
  bool isSubmitting() const { return submitting_; }

  QCoro::Task<> submit();
  QCoro::Task<> pickDateTime();
  void addTypedAddress();
  void close();
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return false; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void renderColleagues();
  void renderChips();
  void renderDateTime();

  ScheduleMeetingForm form_;
  Submit submit_;
  OverlayHandle handle_;
  bool submitting_ = false;
  QLineEdit* title_;
  QPushButton* when_;
  QLineEdit* passcode_;
  QLineEdit* max_;
  QLineEdit* search_;
  QLineEdit* email_;
  QWidget* colleagueChips_;
  QVBoxLayout* colleagueList_;
  QWidget* addressChips_;
  PrimaryButton* scheduleButton_;
};

}  // namespace tolvane
