/*
 * Shows the inbox's team chats as a scrolling column of tiles that follows the controller's chat
 * list. A list change either rebuilds all rows or refreshes only the chats it names, while a
 * change of loading state or error only reruns renderState, which chooses what appears around the
 * rows. Nearing the end of the scroll range asks for the next page, and pulling past the top asks
 * for a refresh. The search removes no row: it folds those that do not match and unfolds them when
 * they match again.
 */
#include "presentation/screens/inbox/inbox_chats_panel.h"

#include "core/locales/translate.h"
#include "core/utils/timezone_utils.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/screens/inbox/inbox_controller.h"
#include "presentation/theme/density_watch.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/app_scrollbar.h"
#include "presentation/widgets/empty_content.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/pull_to_refresh.h"
#include "presentation/widgets/shimmering_loader.h"
#include "presentation/widgets/tween.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tolvane {
namespace {

constexpr int kChatRowFoldMs = 250;

// The text the search matches besides the title. A chat without a last message gives an empty
// string, so a non-empty query can find it by title only.
QString chatPanelPreview(const TeamChatModel& chat) {
  if (!chat.lastMessage) return QString();
  const QString preview = chat.lastMessage->previewText();
  return preview.isEmpty() ? chat.lastMessage->body : preview;
}

}  // namespace

InboxChatsPanel::InboxChatsPanel(InboxController& controller, bool compact, QWidget* parent)
    : QWidget(parent), controller_(controller), compact_(compact) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setSpacing(0);
  column->setContentsMargins(DesktopDensity{.compact = compact_}.listPadding());
  placeholder_ = new ShimmeringLoader(0, 12, QColor(), content);
  placeholder_->setObjectName(QStringLiteral("inboxChatsLoading"));
  column->addWidget(placeholder_, 1);
  // The panel's line is the message: it carries no title of its own.
  empty_ = new EmptyContent({.subtitle = textOf("No conversations yet"),
                             .onRefresh = [this] { controller_.chats().refresh(); },
                             .icon = icons::chatBubble},
                            content);
  empty_->setObjectName(QStringLiteral("inboxChatsEmpty"));
  column->addWidget(empty_, 1);
  // Remembers the slot after the placeholder and the empty content, index 2, so a failure appears
  // above the rows' layout, which is added next.
  failure_ = {.layout = column, .index = column->count()};
  column_ = new QVBoxLayout;
  column_->setSpacing(0);
  column->addLayout(column_);
  status_ = new QLabel(content);
  status_->setObjectName(QStringLiteral("inboxChatsStatus"));
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);
  status_->setAlignment(Qt::AlignCenter);
  status_->setStyleSheet(QStringLiteral("color:#7A8194;"));
  status_->hide();
  column->addWidget(status_);
  spinner_ = new Loader(24, palette::accent(), content);
  spinner_->setObjectName(QStringLiteral("inboxChatsPageLoading"));
  column->addWidget(spinner_, 0, Qt::AlignHCenter);
  // Room below the last row for the button's size and margin, so the list can scroll that much
  // further.
  column->addSpacing(kInboxButtonSize + kInboxButtonMargin);
  column->addStretch(0);
  auto* scroll = inboxTransparentScroll(content);
  scroll->setObjectName(QStringLiteral("inboxChatsList"));
  onPullPastTop(scroll, [this] { controller_.chats().refresh(); });
  QScrollBar* bar = scroll->verticalScrollBar();
  // With a maximum of 1000 this asks from 800 on; with a maximum of 200 or less, any position
  // qualifies. loadMore returns at once when there is no list, no next page or a load under way,
  // so the many calls while scrolling do not stack up requests.
  const auto nearEnd = [this, bar] {
    if (bar->value() >= bar->maximum() - 200) controller_.chats().loadMore();
  };
  connect(bar, &QScrollBar::valueChanged, this, nearEnd);
  // The range also shrinks when a search folds rows away, so a search that leaves few rows can
  // bring in further pages.
  connect(bar, &QScrollBar::rangeChanged, this, nearEnd);
  auto* areaColumn = new QVBoxLayout(this);
  areaColumn->setContentsMargins(0, 0, 0, 0);
  areaColumn->addWidget(new AppScrollbar(scroll, this), 1);
  watch(&controller_.chats().list, this, [this] {
    // change() describes the list only while this notification runs; read later, it would report a
    // whole-list change.
    const ConversationListChange& change = controller_.chats().change();
    if (change.wholeList) rebuildRows();
    else updateRows(change.ids);
  });
  watch(&controller_.chats().isLoading, this, [this] { renderState(); });
  watch(&controller_.chats().error, this, [this] { renderState(); });
  rebuildRows();
}

void InboxChatsPanel::setCompact(bool compact) {
  compact_ = compact;
  // Each tile holds the compact flag in its content, and an update without changed ids would leave
  // kept tiles as they are, so all rows are built anew.
  rebuildRows();
}

MessageTile::Content InboxChatsPanel::contentOf(const TeamChatModel& chat, HoverListCardPosition position) const {
  const auto me = controller_.currentUserId();
  MessageTile::Content content;
  content.title = chat.conversationTitle(me);
  if (chat.lastMessage) content.subtitle = chat.lastMessage->previewText();
  if (chat.lastMessageAt)
    content.time = UserTimezoneDateTime::toUserDisplayDateTimeCompact(chat.lastMessageAt->toQDateTime());
  content.unreadCount = int(chat.currentUserUnreadCount(me));
  content.isGroup = chat.isGroup;
  content.position = position;
  content.compact = compact_;
  return content;
}

InboxRow InboxChatsPanel::makeRow(const TeamChatModel& chat, HoverListCardPosition position) {
  // The frame folds the row away when the search leaves it out; the row stays in the list.
  auto* frame = new QWidget;
  auto* frameColumn = new QVBoxLayout(frame);
  frameColumn->setContentsMargins(0, 0, 0, 0);
  const qint64 id = chat.id;
  // The tile keeps only the id and looks the chat up when tapped, because a kept row can outlive
  // the model it was built from. If the chat has left the list, the tap does nothing.
  auto* tile = new MessageTile(contentOf(chat, position), [this, id] {
    for (const TeamChatModel& listed : controller_.chats().list().value_or(QList<TeamChatModel>{}))
      if (listed.id == id) return controller_.chats().open(listed);
  }, frame);
  tile->setProperty("chatId", id);
  frameColumn->addWidget(tile);
  // The tween's value is the share of the row's height that shows: a tile with a height hint of 72
  // is capped at 36 for 0.5. At 1 the cap is lifted so that the tile may grow, and at 0 the frame
  // is hidden.
  auto* fold = new Tween(1, kChatRowFoldMs, QEasingCurve::OutCubic, [frame, tile](double v) {
    frame->setMaximumHeight(v >= 1 ? QWIDGETSIZE_MAX : static_cast<int>(tile->sizeHint().height() * v));
    frame->setVisible(v > 0);
  }, frame);
  InboxRow row{.id = id, .frame = frame, .tile = tile, .fold = fold, .title = tile->content().title.toLower(),
               .preview = chatPanelPreview(chat).toLower()};
  // A new row starts unfolded, so one that arrives during a search it does not match has to be
  // folded here.
  foldIfNotMatching(row, controller_.searchQuery().toLower());
  return row;
}

void InboxChatsPanel::rebuildRows() {
  dropInboxRows(column_, rows_);
  // No ids are needed: with the old rows dropped, the tiles get their content from makeRow.
  updateRows({});
}

void InboxChatsPanel::updateRows(const QSet<qint64>& changed) {
  const QList<TeamChatModel> chats = controller_.chats().list().value_or(QList<TeamChatModel>{});
  const auto make = [this](const TeamChatModel& chat, HoverListCardPosition position) {
    return makeRow(chat, position);
  };
  // A kept row whose chat did not change only has its card position adjusted. A changed one gets
  // new content and new search texts, and its fold is decided again, since a new message can make
  // it match or stop matching the current search.
  const auto refresh = [this, &changed](InboxRow& row, const TeamChatModel& chat, HoverListCardPosition position) {
    if (!changed.contains(row.id)) return moveInboxRowCard(row, position);
    row.tile->setContent(contentOf(chat, position));
    row.title = row.tile->content().title.toLower();
    row.preview = chatPanelPreview(chat).toLower();
    foldIfNotMatching(row, controller_.searchQuery().toLower());
  };
  rows_ = keepInboxRows(rows_, chats, column_, make, refresh);
  renderState();
}

void InboxChatsPanel::renderState() {
  const auto& chats = controller_.chats().list();
  const QString& error = controller_.chats().error();
  // A retry keeps the old error text while it loads, so the loading check brings the placeholder
  // back in place of the failure. Before the first request there is neither list nor error, which
  // also shows the placeholder.
  const bool failed = !chats && !error.isEmpty() && !controller_.chats().isLoading();
  placeholder_->setVisible(!chats && !failed);
  empty_->setVisible(chats && chats->isEmpty());
  // Shown for a refresh as well as for a further page, but only under rows that are already there.
  spinner_->setVisible(chats && !chats->isEmpty() && controller_.chats().isLoading());
  failure_.show(failed ? error : QString(), [this] { controller_.chats().refresh(); });
  // A failed refresh or further page keeps the chats shown and says why under them.
  status_->setText(chats ? error : QString());
  status_->setVisible(!status_->text().isEmpty());
}

// Expects a lower-case query, as the row's texts are stored in lower case: "ber" finds the title
// "anna berg". An empty query matches every row. Comparing with the tween's target, not its
// current value, keeps a repeated call from restarting a fold already under way.
void InboxChatsPanel::foldIfNotMatching(const InboxRow& row, const QString& query) {
  const bool match = query.isEmpty() || row.title.contains(query) || row.preview.contains(query);
  const double target = match ? 1 : 0;
  if (row.fold->target() != target) row.fold->to(target);
}

void InboxChatsPanel::applySearch() {
  const QString query = controller_.searchQuery().toLower();
  for (const InboxRow& row : rows_) foldIfNotMatching(row, query);
}

QList<MessageTile*> InboxChatsPanel::rows() const {
  QList<MessageTile*> all;
  for (const InboxRow& row : rows_) all << row.tile;
  return all;
}

QList<MessageTile*> InboxChatsPanel::shownRows() const {
  QList<MessageTile*> shown;
  for (const InboxRow& row : rows_)
    if (row.fold->target() > 0) shown << row.tile;
  return shown;
}

// isHidden() reads the widget's own flag, whereas isVisible() would also be false while the panel
// itself is not on screen.
bool InboxChatsPanel::showsPlaceholder() const { return !placeholder_->isHidden(); }

QString InboxChatsPanel::rowsFailure() const { return status_->isHidden() ? QString() : status_->text(); }

}  // namespace tolvane
