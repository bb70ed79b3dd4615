/*
 * Keeps one tab's list on screen by tearing down and rebuilding a single body widget when the
 * controller's tabs, the search text, the contact directory or the density changes. A rebuild
 * filters the tab's items, then puts in either a scroll area of rows or an empty-state panel. Data
 * changes that arrive while the page is hidden only set a dirty flag, which the next show event
 * settles. Pulling the rows past their top runs the controller's full fetch, with a spinner above
 * the body.
 */
#include "presentation/screens/home/home_list_page.h"

#include "core/locales/string_constants.h"
#include "core/locales/translate.h"
#include "presentation/screens/home/home_controller.h"
#include "presentation/screens/home/home_row.h"
#include "presentation/theme/density_watch.h"
#include "presentation/theme/palette.h"
#include "services/contacts/contacts_service.h"
#include "presentation/widgets/app_scrollbar.h"
#include "presentation/widgets/empty_content.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/pull_to_refresh.h"

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tolvane {

namespace {

// Each tab's empty-state glyph.
char32_t emptyIcon(int tab) {
  switch (tab) {
    case HomeTab::unread: return 0xE151;      // mark as unread
    case HomeTab::all: return 0xE156;         // inbox
    case HomeTab::missed: return 0xE0B4;      // missed call
    case HomeTab::calls: return 0xE0B0;       // call
    case HomeTab::voicemails: return 0xE0D9;  // voicemail
    case HomeTab::chats: return 0xE0B7;       // chat
    case HomeTab::messages: return 0xE625;    // sms
    case HomeTab::starred: return 0xE838;     // star
    case HomeTab::spam: return 0xE160;        // report
    default: return 0xE156;
  }
}

}  // namespace

QList<InboxItemModel> filterHomeItems(const QList<InboxItemModel>& items, const QString& query,
                                      const std::function<QString(const InboxItemModel&)>& nameOf) {
  // Trimming comes first, so a query of nothing but spaces counts as no query and gives the whole
  // list back.
  const QString q = query.trimmed().toLower();
  if (q.isEmpty()) return items;
  QList<InboxItemModel> shown;
  for (const InboxItemModel& item : items) {
    // The query " ANN " becomes "ann" and finds the name "Joanna". Numbers are compared as stored
    // text, so "555 12" does not find "55512".
    if (nameOf(item).toLower().contains(q) || item.phoneNumber().toLower().contains(q) ||
        (item.subtitle() && item.subtitle()->toLower().contains(q))) {
      shown << item;
    }
  }
  return shown;
}

HomeListPage::HomeListPage(HomeController& controller, int tab, bool rowMenu, QWidget* parent)
    : QWidget(parent), controller_(controller), tab_(tab), rowMenu_(rowMenu) {
  setObjectName(QStringLiteral("HomeListPage_%1").arg(tab));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  // The spinner is the layout's first item, so bodies added later fall below it; while hidden it
  // takes no room.
  refreshSpinner_ = new Loader(24, palette::accent(), this);
  refreshSpinner_->setObjectName(QStringLiteral("HomeListRefreshing"));
  refreshSpinner_->hide();
  layout_->addWidget(refreshSpinner_, 0, Qt::AlignHCenter);
  // Rows take their sizes when they are built, so a density change has to rebuild them. This one
  // does not wait for the page to be visible.
  auto* density = new DensityWatch(this, [this](DesktopDensity d) {
    compact_ = d.compact;
    rebuild();
  });
  compact_ = density->density().compact;
  // Hidden pages catch up when shown: a socket event rebuilds only the page on screen.
  auto changed = [this] {
    dirty_ = true;
    if (isVisible()) rebuild();
  };
  watch(&controller_.tabsRevision, this, changed);
  watch(&controller_.searchQuery, this, changed);
  // Rows are named from the directory, which often arrives after the lists.
  watch(&ContactsService::instance().revision, this, changed);
  // This also clears dirty_, which starts out true, so the first show does not build the same rows
  // twice.
  rebuild();
}

void HomeListPage::showEvent(QShowEvent*) {
  // Ten changes while the page was hidden cost one rebuild here.
  if (dirty_) rebuild();
}

void HomeListPage::rebuild() {
  dirty_ = false;
  if (body_) {
    layout_->removeWidget(body_);
    body_->hide();
    // The old body lives on until control is back in the event loop, so a rebuild set off from a
    // handler inside one of its rows does not destroy the widget whose code is still running.
    body_->deleteLater();
    body_ = nullptr;
    scroll_ = nullptr;
  }
  // The search uses the same name the row shows as its title.
  const QList<InboxItemModel> items = filterHomeItems(controller_.tabItems(tab_), controller_.searchQuery(),
                      [this](const InboxItemModel& item) { return controller_.displayNameOf(item); });
  if (items.isEmpty()) {
    // Trimmed as in the filter, so a query of spaces gets the wording for an empty tab, not the
    // one for a failed search.
    showEmpty(controller_.searchQuery().trimmed());
  } else {
    showRows(items);
  }
}

void HomeListPage::showRows(const QList<InboxItemModel>& items) {
  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("HomeList"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(DesktopDensity{.compact = compact_}.listPadding());
  column->setSpacing(0);
  for (int i = 0; i < items.size(); ++i) {
    column->addWidget(buildHomeRow(controller_, items[i], cardPositionOf(i, static_cast<int>(items.size())), rowMenu_,
                                   compact_, content));
  }
  // The stretch takes the spare height, which keeps a short list at the top instead of spreading
  // its rows.
  column->addStretch(1);
  scroll_->setWidget(content);
  // The scroll area is new on each rebuild, so the pull handler has to be attached again.
  onPullPastTop(scroll_, [this] { pullToRefresh(); });
  rowCount_ = static_cast<int>(items.size());
  body_ = new AppScrollbar(scroll_, this);
  layout_->addWidget(body_, 1);
}

void HomeListPage::showEmpty(const QString& query) {
  const QString title = controller_.tabTitles.value(tab_);
  EmptyContent::Options options;
  options.icon = emptyIcon(tab_);
  if (!query.isEmpty()) {
    options.title = translate(QStringLiteral("No results found"));
    options.subtitle = StringConstants().noSearchResultsFor(query);
  } else {
    options.title = translate(QStringLiteral("No Data Found"));
    options.subtitle = StringConstants().noItemsFoundCheckBackLater(title);
  }
  rowCount_ = 0;
  body_ = new EmptyContent(options, this);
  body_->setObjectName(QStringLiteral("HomeEmpty"));
  layout_->addWidget(body_, 1);
}

void HomeListPage::pullToRefresh() {
  // A second pull while a fetch is running does nothing.
  if (refreshing_) return;
  refreshing_ = true;
  refreshSpinner_->show();
  QPointer<HomeListPage> self(this);
  // Page and controller go in as parameters because a coroutine copies those into its own frame.
  // Captures would die with this temporary lambda at the end of the statement, while the fetch is
  // still waiting.
  [](QPointer<HomeListPage> page, HomeController* controller) -> QCoro::Task<> {
    co_await controller->fetchAllData();
    // The page may have been destroyed during the fetch; its members are touched only after this
    // test.
    if (!page) co_return;
    page->refreshing_ = false;
    page->refreshSpinner_->hide();
  }(self, &controller_);
}

}  // namespace tolvane
