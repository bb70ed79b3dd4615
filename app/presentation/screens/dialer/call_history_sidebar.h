#pragma once

// The recent-activity column beside the desktop screens: a "Recent Activity" header with a refresh
// button over the dialer's recent activity, a spinner during the first load, and an empty state.

#include "models/inbox_item_model.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace tolvane {

class ActivityTile;
class DialerController;
class Loader;

class CallHistorySidebar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 280;

  explicit CallHistorySidebar(DialerController& dialer, QWidget* parent = nullptr);

  // Opening a row: by default the row's own page (`openActivityItem`).
  std::function<void(const InboxItemModel&)> openItem;

  enum class Showing { Spinner, Rows, Empty };
  Showing showing() const { return showing_; }
  QList<ActivityTile*> tiles() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void rebuild();

  QPointer<DialerController> dialer_;
  Loader* spinner_;
  QWidget* empty_;
  QScrollArea* scroll_;
  QVBoxLayout* rows_;
  QHash<QString, ActivityTile*> byKey_;
  QList<ActivityTile*> ordered_;
  Showing showing_ = Showing::Empty;
};

}  // namespace tolvane
