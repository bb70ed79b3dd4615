#pragma once

// "New Message": the user picks a contact or types a number, whose country comes from the dial-code picker.
// The sheet only resolves the input to a contact or a complete number; it closes before handing that on.

#include "models/contact_model.h"
#include "models/country_table.h"
#include "presentation/screens/inbox/inbox_sheet.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tolvane {

class AppTextField;
class CountryPickerButton;

class QuickMessageSheet : public InboxSheet {
  Q_OBJECT
 public:
  using Send = std::function<void(const QString& number, const std::optional<ContactModel>& contact)>;
  // The contacts are taken once: contacts that arrive while the sheet is open are not offered.
  QuickMessageSheet(const QList<ContactModel>& contacts, Send onSend, QWidget* parent = nullptr);

  void onFilter(const QString& text);
  void selectContact(const ContactModel& contact);
  void applySelectedCountry(const Country& country);
  QCoro::Task<> changeCountry();
  // Sends to the selected contact, else to the typed number when it is valid; else shows why not.
  void sendMessage();

  const Country& selectedCountry() const { return country_; }
  const std::optional<ContactModel>& selectedContact() const { return selected_; }
  bool canSend() const { return canSend_; }
  const QList<ContactModel>& shownContacts() const { return shown_; }
  QList<QWidget*> tiles() const { return tiles_; }
  AppTextField* input() const { return input_; }
  QPushButton* sendButton() const { return send_; }
  QLabel* noContactsText() const { return noContacts_; }

 protected:
  // Every showing starts clean: the field has the keyboard focus and no message of an earlier attempt.
  void showEvent(QShowEvent* event) override;

 private:
  void render();
  QWidget* buildTile(const ContactModel& contact, QWidget* parent);

  QList<ContactModel> contacts_;
  QList<ContactModel> shown_;
  std::optional<ContactModel> selected_;
  Country country_;
  bool canSend_ = false;
  Send onSend_;
  AppTextField* input_;
  CountryPickerButton* countryButton_;
  QLabel* noContacts_;
  QScrollArea* scroll_;
  QVBoxLayout* listLayout_;
  QList<QWidget*> tiles_;
  QPushButton* send_;
};

}  // namespace tolvane
