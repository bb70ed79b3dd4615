#pragma once

// The sheet in which a new fax is started: a contact of the organisation or a typed number, one to five
// documents, and the send, whose progress it shows. The fax controller sends on the line selected on the
// fax page; on success the sheet closes and the new thread opens.

#include "presentation/navigation/overlay.h"
#include "models/contact_model.h"
#include "models/phone_number_parts.h"
#include "services/fax/fax_rules.h"
#include "presentation/widgets/sheet_frame.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace tolvane {

class FaxController;
class PhoneField;
class PrimaryButton;

// Lets the user pick more documents; `done` gets the chosen paths (none when cancelled). Tests replace it.
using FaxFilePicker = std::function<void(QWidget* parent, std::function<void(QStringList)> done)>;
FaxFilePicker& faxFilePicker();

class FaxComposeSheet : public SheetFrame {
  Q_OBJECT
 public:
  explicit FaxComposeSheet(FaxController& controller, QWidget* parent = nullptr);
  // Opens the sheet in the main window's overlay.
  static FaxComposeSheet* show(FaxController& controller);

  bool canSend() const;
  bool sending() const { return sending_; }
  double progress() const { return progress_; }
  const QList<FaxLocalFile>& files() const { return files_; }
  std::optional<qint64> selectedContact() const { return selected_ ? std::optional<qint64>(selected_->id) : std::nullopt; }
  QString completeNumber() const;
  QList<ContactModel> shownContacts() const;

  void selectContact(const ContactModel& contact);
  void onPhoneChanged(const PhoneNumberParts& parts);
  // Adds the files at these paths when the documents then chosen still keep the rules.
  void addFiles(const QStringList& paths);
  void removeFile(int index);
  void pick();
  void send();

  // As tall as what it holds, up to 86 % of the window; beyond that it scrolls.
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return false; }

 private:
  // The overlay places the sheet anew for its new height.
  void askForPlacement();
  void buildPhoneField(const QString& seed);
  void render();
  void renderContacts();

  FaxController& controller_;
  OverlayHandle handle_;
  QList<FaxLocalFile> files_;
  QList<ContactModel> contacts_;
  bool contactsLoading_ = true;
  std::optional<ContactModel> selected_;
  std::optional<PhoneNumberParts> number_;
  bool sending_ = false;
  double progress_ = 0;
  QWidget* content_;
  QVBoxLayout* fieldSlot_;
  PhoneField* phone_ = nullptr;
  QPushButton* attach_;
  QVBoxLayout* fileRows_;
  QProgressBar* bar_;
  PrimaryButton* send_;
  QVBoxLayout* contactRows_;
};

}  // namespace tolvane
