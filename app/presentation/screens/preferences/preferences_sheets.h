#pragma once

// The two list editors of the voicemail preferences (colleagues who also receive each voicemail, addresses
// that get it by e-mail) as bottom sheets, and the confirmation before the greeting is removed. A sheet
// keeps its edits to itself until Save; closing it any other way discards them.

#include "models/preferences_model.h"
#include "presentation/widgets/sheet_frame.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tolvane {

class PreferencesController;
class PrimaryButton;

class DistributionSheet : public SheetFrame {
  Q_OBJECT
 public:
  static constexpr int kMaxColleagues = 50;
  // Starts the candidate request once.
  DistributionSheet(PreferencesController& controller, QList<qint64> initialIds, QWidget* parent = nullptr);

  const QList<qint64>& selected() const { return selected_; }
  bool isSaving() const { return saving_; }
  void toggle(qint64 id);
  QCoro::Task<> save();
  // Set by the opener: closes the sheet's overlay entry.
  std::function<void()> closeSheet;

 private:
  QCoro::Task<> loadCandidates();
  void renderCandidates();
  void setSaving(bool saving);

  QPointer<PreferencesController> controller_;
  QList<qint64> selected_;
  std::optional<QList<VoicemailColleague>> candidates_;
  QString candidateError_;
  bool saving_ = false;
  QVBoxLayout* list_;
  PrimaryButton* save_;
};

class SharedEmailSheet : public SheetFrame {
  Q_OBJECT
 public:
  static constexpr int kMaxAddresses = 10;
  SharedEmailSheet(PreferencesController& controller, const QStringList& initialAddresses, QWidget* parent = nullptr);

  const QStringList& emails() const { return emails_; }
  QLineEdit* field() const { return field_; }
  bool isSaving() const { return saving_; }
  void add();
  void removeAt(int index);
  QCoro::Task<> save();
  std::function<void()> closeSheet;

  // "text@text.text" with no "@" or white space in any part.
  static bool isValidAddress(const QString& address);

 private:
  void renderList();
  void setSaving(bool saving);

  QPointer<PreferencesController> controller_;
  QStringList emails_;
  bool saving_ = false;
  QLineEdit* field_;
  QWidget* addButton_;
  QVBoxLayout* list_;
  PrimaryButton* save_;
};

// Open the sheets over the main window; each completes when its sheet closes.
QCoro::Task<> showDistributionListSheet(PreferencesController& controller);
QCoro::Task<> showSharedEmailSheet(PreferencesController& controller);
// True only when the user pressed Remove.
QCoro::Task<bool> confirmRemoveGreeting();

}  // namespace tolvane
