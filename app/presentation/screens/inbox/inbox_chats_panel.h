#pragma once

// The chats section's list under the inbox page's app bar: the team chats with their unread counts, a
// placeholder until the first page comes, the empty and the failed first page each with a way to ask again,
// further pages loaded as the list nears its end, and rows the search folds away without a reload. It reads
// and asks the inbox controller's team chats itself; the page tells it only of a change of density and of
// the search.

#include "presentation/screens/inbox/inbox_rows.h"

#include <QList>
#include <QSet>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace tolvane {

class InboxController;
struct TeamChatModel;

class InboxChatsPanel : public QWidget {
  Q_OBJECT
 public:
  InboxChatsPanel(InboxController& controller, bool compact, QWidget* parent = nullptr);

  // The desktop density changed: every row made anew.
  void setCompact(bool compact);
  // The search changed: rows that leave it out fold away, the rest open again.
  void applySearch();

  QList<MessageTile*> rows() const;
  QList<MessageTile*> shownRows() const;
  bool showsPlaceholder() const;
  QWidget* failureState() const { return failure_.panel; }
  // Why the last page or refresh failed while the chats stay shown; empty when it did not.
  QString rowsFailure() const;

 private:
  void rebuildRows();
  void updateRows(const QSet<qint64>& changed);
  InboxRow makeRow(const TeamChatModel& chat, HoverListCardPosition position);
  MessageTile::Content contentOf(const TeamChatModel& chat, HoverListCardPosition position) const;
  void foldIfNotMatching(const InboxRow& row, const QString& query);
  void renderState();

  InboxController& controller_;
  bool compact_;
  QWidget* placeholder_ = nullptr;
  QWidget* empty_ = nullptr;
  QWidget* spinner_ = nullptr;
  QLabel* status_ = nullptr;
  InboxFailurePanel failure_;
  QVBoxLayout* column_ = nullptr;
  QList<InboxRow> rows_;
};

}  // namespace tolvane
