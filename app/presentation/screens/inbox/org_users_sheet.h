#pragma once

// "New Chat": one colleague is chosen for a direct chat. The sheet closes before the choice is handed on, so
// a second press cannot start a second chat.

#include "presentation/screens/inbox/colleague_list.h"
#include "presentation/screens/inbox/inbox_sheet.h"

#include <optional>

class QLineEdit;
class QPushButton;

namespace tolvane {

class OrgUsersSheet : public InboxSheet {
  Q_OBJECT
 public:
  using Choose = std::function<void(const TeamChatUserModel& user)>;
  OrgUsersSheet(const ColleagueList::Users& users, const Observable<bool>& loading, Choose onChoose,
                QWidget* parent = nullptr);

  void onFilter(const QString& text);
  // A single choice: choosing the chosen colleague again keeps it.
  void selectUser(const TeamChatUserModel& user);
  // With a chosen colleague: closes the sheet and hands the colleague on; without one nothing happens.
  void startChat();
  const std::optional<TeamChatUserModel>& selected() const { return selected_; }
  ColleagueList* list() const { return list_; }
  QLineEdit* searchField() const { return search_; }
  QPushButton* sendButton() const { return send_; }

 private:
  QWidget* buildRow(const TeamChatUserModel& user, QWidget* parent);

  Choose onChoose_;
  std::optional<TeamChatUserModel> selected_;
  QLineEdit* search_;
  ColleagueList* list_;
  QPushButton* send_;
};

}  // namespace tolvane
