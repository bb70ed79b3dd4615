#pragma once

// The profile page's sheet and dialogs: the agent-state picker and the two confirmations before the user's
// own account is deleted, the second asking for the phrase to be typed.

#include "models/agent_state.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

namespace tolvane {

class Loader;
class ProfileController;

// The chosen state, or none when the sheet was left otherwise.
QCoro::Task<std::optional<AgentState>> pickAgentState(AgentState current);

// The second confirmation: the consequences, the phrase to type, Close and Delete.
class DeleteAccountConsequencesDialog : public QWidget {
  Q_OBJECT
 public:
  explicit DeleteAccountConsequencesDialog(ProfileController& controller, QWidget* parent = nullptr);

  // The typed text, trimmed and case aside, is the phrase.
  static bool phraseMatches(const QString& typed);
  QLineEdit* field() const { return field_; }
  QPushButton* deleteButton() const { return delete_; }
  QPushButton* closeButton() const { return close_; }
  void submit();
  // Set by the opener: closes the dialog's overlay entry.
  std::function<void()> closeDialog;

 private:
  void refresh();

  QPointer<ProfileController> controller_;
  QLineEdit* field_;
  QPushButton* close_;
  QPushButton* delete_;
  Loader* spinner_;
};

// Both confirmations, then the deletion; completes when the dialogs are closed.
QCoro::Task<> confirmDeleteAccount(QPointer<ProfileController> controller);

}  // namespace tolvane
