#pragma once

// The colleagues of the new-chat sheets, followed live: a shimmering placeholder while the list loads and no
// colleague is known yet, else the colleagues whose name or e-mail contains the search text, else "No
// contacts found". The rows come from the sheet, which rebuilds them when its selection changes.

#include "core/observable.h"
#include "models/team_chat_user_model.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tolvane {

class ColleagueList : public QWidget {
  Q_OBJECT
 public:
  using Users = Observable<QList<TeamChatUserModel>>;
  using RowFactory = std::function<QWidget*(const TeamChatUserModel& user, QWidget* parent)>;
  ColleagueList(const Users& users, const Observable<bool>& loading, RowFactory rows, int maxHeight,
                QWidget* parent = nullptr);

  // Takes the raw search text: it is trimmed and lower-cased here.
  void setQuery(const QString& text);
  const QString& query() const { return query_; }
  void rebuild();
  // The colleagues listed now, in list order, and their rows.
  const QList<TeamChatUserModel>& shown() const { return shown_; }
  const QList<QWidget*>& rows() const { return rows_; }
  bool isShowingPlaceholder() const;
  bool isShowingEmptyText() const;

 private:
  QPointer<const Users> users_;
  QPointer<const Observable<bool>> loading_;
  RowFactory factory_;
  QString query_;
  QList<TeamChatUserModel> shown_;
  QList<QWidget*> rows_;
  QStackedWidget* pages_;
  QWidget* placeholder_;
  QScrollArea* scroll_;
  QVBoxLayout* listLayout_;
  QLabel* empty_;
};

// The name (with a green dot for an online colleague) over the e-mail address when there is one.
QWidget* colleagueNameBlock(const TeamChatUserModel& user, QWidget* parent);
// A tappable colleague row: `leading` and `trailing` (either may be none) around the name block; the
// selected row has a lighter fill. The row takes ownership of both.
QWidget* colleagueRow(const TeamChatUserModel& user, bool selected, QWidget* leading, QWidget* trailing,
                      std::function<void()> onTap, QWidget* parent);

}  // namespace tolvane
