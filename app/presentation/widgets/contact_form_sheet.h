#pragma once

// The one sheet for adding or editing a contact: a name and an international number. It only collects the
// two and hands them to its opener's save action, which validates, saves and reports; the sheet closes when
// that action answers true and keeps the input otherwise.

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

#include "presentation/navigation/overlay.h"
#include "core/observable.h"
#include "models/contact_model.h"
#include "models/phone_number_parts.h"
#include "presentation/widgets/sheet_frame.h"

class QLineEdit;
class QPushButton;

namespace tolvane {

class Loader;
class PhoneField;

// Takes the name as typed and the complete number; answers whether the contact was saved.
using ContactSaveAction = std::function<QCoro::Task<bool>(QString name, QString completeNumber)>;

struct ContactFormInput {
  std::optional<ContactModel> contact;  // absent for a new contact
  std::optional<QString> prefilledName;   // used only without a contact
  std::optional<QString> prefilledPhone;  // used only without a contact
};

class ContactFormSheet : public SheetFrame {
  Q_OBJECT
 public:
  // `busy` belongs to the opener and is true while its save request runs.
  ContactFormSheet(ContactFormInput input, const Observable<bool>* busy, ContactSaveAction save,
                   QWidget* parent = nullptr);

  // Opens the sheet in the main window's overlay.
  static ContactFormSheet* show(ContactFormInput input, const Observable<bool>* busy, ContactSaveAction save);

  bool isEdit() const { return isEdit_; }
  QLineEdit* nameField() const { return name_; }
  PhoneField* phoneField() const { return phone_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }
  const std::optional<PhoneNumberParts>& phoneRecord() const { return record_; }
  QCoro::Task<> onSave();
  void close();

 private:
  void renderBusy();

  bool isEdit_;
  const Observable<bool>* busy_;
  ContactSaveAction saveAction_;
  std::optional<PhoneNumberParts> record_;
  OverlayHandle handle_;
  QLineEdit* name_;
  PhoneField* phone_;
  QPushButton* cancel_;
  QPushButton* save_;
  Loader* spinner_;
};

}  // namespace tolvane
