#pragma once

// Saving the contact shown from the page's contact sheet: a number not yet saved becomes a contact through
// the contacts list, a saved one is updated with its line and owner as the server holds them.

#include "core/observable.h"
#include "models/contact_model.h"
#include "presentation/screens/contact_details/contact_page_context.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>

namespace tolvane {

class ContactEditor : public QObject {
  Q_OBJECT
 public:
  explicit ContactEditor(const ContactPageContext& page, QObject* parent = nullptr);

  Observable<bool> isSavingContact{false};

  bool canEditContact() const;
  // Each answers whether the contact was saved and shows its own refusals. Saving goes through the contacts
  // list, which creates the contact; the page then shows the saved record.
  QCoro::Task<bool> saveContact(QString name, QString phone);
  // An unsaved contact is saved instead.
  QCoro::Task<bool> updateContact(QString name, QString phone);

 private:
  // The record to save over: the shown contact when it carries its line and owner, else the directory's.
  QCoro::Task<std::optional<ContactModel>> savedRecord();

  const ContactPageContext& page_;
};

}  // namespace tolvane
