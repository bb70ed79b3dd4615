#pragma once

// "New Group Chat": a name and at least two colleagues, kept in the order they were picked. The sheet closes
// before the group is handed on, so a second press cannot create a second group.

#include "presentation/screens/inbox/colleague_list.h"
#include "presentation/screens/inbox/inbox_sheet.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tolvane {

class CreateGroupChatSheet : public InboxSheet {
  Q_OBJECT
 public:
  using Create = std::function<void(const QString& name, const QList<qint64>& userIds)>;
  CreateGroupChatSheet(const ColleagueList::Users& users, const Observable<bool>& loading, Create onCreate,
                       QWidget* parent = nullptr);

  void onFilter(const QString& text);
  // Adds the colleague to the picked ones, or takes it out when it is among them.
  void toggleUser(const TeamChatUserModel& user);
  bool canCreateGroup() const { return selected_.size() >= 2; }
  // Refuses an empty name or fewer than two colleagues with a toast; else closes and hands the group on.
  void createGroup();
  const QList<TeamChatUserModel>& selected() const { return selected_; }
  ColleagueList* list() const { return list_; }
  QLineEdit* nameField() const { return name_; }
  QLineEdit* searchField() const { return search_; }
  QLabel* countLine() const { return count_; }
  // The picked colleagues' chips, in picking order.
  QList<QWidget*> chips() const;
  QPushButton* createButton() const { return create_; }

 private:
  QWidget* buildRow(const TeamChatUserModel& user, QWidget* parent);
  void renderSelection();

  Create onCreate_;
  QList<TeamChatUserModel> selected_;
  QLineEdit* name_;
  QLabel* count_;
  QWidget* chipHost_;
  QLineEdit* search_;
  ColleagueList* list_;
  QPushButton* create_;
};

}  // namespace tolvane
