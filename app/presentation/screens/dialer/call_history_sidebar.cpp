/*
 * Paints a rounded card with a header and, beneath it, a spinner, an empty notice or a scrolling
 * list of activity rows. The constructor builds the three once and connects the activity list, its
 * loading flag and the contacts directory to rebuild, which chooses the visible one and reuses row
 * widgets by key. The controller is held through a QPointer, so the default row action, the
 * refresh button and rebuild do nothing once it is destroyed.
 */
#include "presentation/screens/dialer/call_history_sidebar.h"

#include "core/locales/translate.h"
#include "presentation/screens/dialer/activity_opening.h"
#include "presentation/screens/dialer/activity_row_style.h"
#include "presentation/screens/dialer/activity_tile.h"
#include "presentation/screens/dialer/circle_icon_button.h"
#include "presentation/screens/dialer/dialer_controller.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/app_scrollbar.h"
#include "presentation/widgets/empty_content.h"
#include "presentation/widgets/loading_indicator.h"
#include "services/contacts/contacts_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {

CallHistorySidebar::CallHistorySidebar(DialerController& dialer, QWidget* parent) : QWidget(parent), dialer_(&dialer) {
  // Rows look this function up when clicked, so replacing it later also affects rows that already
  // exist.
  openItem = [this](const InboxItemModel& item) {
    if (dialer_) openActivityItem(*dialer_, item);
  };
  setFixedWidth(kWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(8);
  auto* header = new QHBoxLayout;
  auto* title = new QLabel(translate(QStringLiteral("Recent Activity")));
  title->setStyleSheet(QStringLiteral("color:white;font-size:15px;font-weight:600;"));
  header->addWidget(title, 1);
  QToolButton* refresh = circleIconButton(translate(QStringLiteral("Refresh")), icons::refresh, palette::white(), [this] {
    if (dialer_) dialer_->recentActivity.load();
  });
  refresh->setObjectName(QStringLiteral("refreshActivity"));
  header->addWidget(refresh);
  column->addLayout(header);

  spinner_ = new Loader(22, palette::success());
  column->addWidget(spinner_, 1, Qt::AlignCenter);
  empty_ = new EmptyContent({.title = translate(QStringLiteral("No recent activity")), .icon = icons::history,
                             .iconColor = palette::muted()});
  column->addWidget(empty_, 1);
  scroll_ = new QScrollArea;
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
  auto* body = new QWidget;
  rows_ = new QVBoxLayout(body);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(6);
  // The stretch stays last because rebuild inserts rows in front of it; it takes the spare height
  // and keeps a short list at the top.
  rows_->addStretch();
  scroll_->setWidget(body);
  column->addWidget(scroll_, 1);

  connect(&dialer.recentActivity, &RecentActivity::itemsChanged, this, &CallHistorySidebar::rebuild);
  connect(&dialer.recentActivity.isLoading, &ObservableBase::changed, this, &CallHistorySidebar::rebuild);
  // Rows are named from the directory, which often arrives after the activity.
  connect(&ContactsService::instance().revision, &ObservableBase::changed, this, &CallHistorySidebar::rebuild);
  // The signals report later changes, so the present state has to be read once here.
  rebuild();
}

QList<ActivityTile*> CallHistorySidebar::tiles() const { return ordered_; }

void CallHistorySidebar::rebuild() {
  if (!dialer_) return;
  const QList<InboxItemModel>& items = dialer_->recentActivity.items();
  const bool loading = dialer_->recentActivity.isLoading.value();
  // Existing rows win over loading: a refresh with rows on screen leaves them there, and the
  // spinner appears just when the list is empty and loading.
  showing_ = !items.isEmpty() ? Showing::Rows : loading ? Showing::Spinner : Showing::Empty;
  spinner_->setVisible(showing_ == Showing::Spinner);
  empty_->setVisible(showing_ == Showing::Empty);
  scroll_->setVisible(showing_ == Showing::Rows);

  // Rows are kept by key, so a row under the pointer stays highlighted while the list changes.
  QHash<QString, ActivityTile*> kept;
  ordered_.clear();
  for (int i = 0; i < items.size(); ++i) {
    const InboxItemModel item = items[i];
    const QString key = activityRowKey(item, i);
    // Taking the tile out of byKey_ marks it as still used; what is left there after the loop has
    // no item any more.
    ActivityTile* tile = byKey_.take(key);
    if (!tile) {
      QPointer<DialerController> dialer = dialer_;
      // Left empty for items that are not calls, so those tiles are built without a call action.
      std::function<void()> callBack;
      if (item.type == InboxItemType::call)
        callBack = [dialer, item] { if (dialer) dialer->callActivityItem(item); };
      tile = new ActivityTile([this, item] { if (openItem) openItem(item); }, callBack);
    }
    tile->setItem(item, dialer_->displayNameForActivity(item), dialer_->unreadCountOf(item));
    kept.insert(key, tile);
    // Moves a reused row to its new place. When A, B becomes C, A, B, the new C goes in at 0, then
    // A is moved to 1 and B to 2.
    rows_->removeWidget(tile);
    rows_->insertWidget(i, tile);
    ordered_ << tile;
  }
  // Deleting a leftover tile also takes it out of the layout. The hash still holds the dead
  // pointers until the next line replaces it.
  qDeleteAll(byKey_);
  byKey_ = kept;
}

void CallHistorySidebar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(palette::withOpacity(palette::white(), 0.08), 1));
  p.setBrush(palette::withOpacity(palette::raisedSurface(), 0.9));
  // The half-pixel inset centres the 1-wide outline on a pixel row, so its straight edges stay
  // sharp under antialiasing.
  p.drawRoundedRect(QRectF(rect()).adjusted(4.5, 4.5, -4.5, -4.5), 16, 16);
}

}  // namespace tolvane
