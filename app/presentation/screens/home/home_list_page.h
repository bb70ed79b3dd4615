#pragma once

// One list page of the home tabs: the tab's items narrowed by the search, as hover-card rows in a
// scrolling list that reloads everything when pulled past its top, or the tab's empty-state panel.

#include "models/inbox_item_model.h"

#include <QWidget>
#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace tolvane {

class HomeController;
class Loader;

// The items whose display name (`nameOf`), number or subtitle contains the trimmed query, case ignored;
// all of them for an empty query.
QList<InboxItemModel> filterHomeItems(const QList<InboxItemModel>& items, const QString& query,
                                      const std::function<QString(const InboxItemModel&)>& nameOf);

class HomeListPage : public QWidget {
  Q_OBJECT
 public:
  // `rowMenu`: call rows get the number menu.
  HomeListPage(HomeController& controller, int tab, bool rowMenu, QWidget* parent = nullptr);

  // The rows on show (empty while the empty-state panel shows).
  int rowCount() const { return rowCount_; }
  bool isRefreshing() const { return refreshing_; }
  // What pulling the list past its top does.
  void pullToRefresh();

 protected:
  void showEvent(QShowEvent*) override;

 private:
  void rebuild();
  void showRows(const QList<InboxItemModel>& items);
  void showEmpty(const QString& query);

  HomeController& controller_;
  int tab_;
  bool rowMenu_;
  bool dirty_ = true;
  bool compact_ = false;
  bool refreshing_ = false;
  int rowCount_ = 0;
  QVBoxLayout* layout_;
  Loader* refreshSpinner_;
  QWidget* body_ = nullptr;
  QScrollArea* scroll_ = nullptr;
};

}  // namespace tolvane
