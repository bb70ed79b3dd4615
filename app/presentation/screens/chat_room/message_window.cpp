#include "presentation/screens/chat_room/message_window.h"

#include "core/clock.h"
#include "presentation/screens/chat_room/chat_room_controller.h"
#include "presentation/widgets/message_bubble/message_bubble.h"
#include "services/messaging/media/mms_media_utils.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>
#include <utility>

namespace tolvane {
namespace {

constexpr int kPadding = 16;
constexpr int kSpacing = 12;
// No bubble is lower than this with the gap under it (one line of text and the time): a view of height h
// is covered by at most h / kLowestBubble + 1 bubbles.
constexpr int kLowestBubble = 56;

// The bubble's attachments: the user's own unsent files by their local path, the server's by address.
std::vector<Json> attachmentsOf(const TeamChatMessage& message, bool own) {
  return MmsMediaUtils::bubbleAttachments(message.metadata ? &message.metadata->value : nullptr, own);
}

int heightAt(QWidget* bubble, int width) {
  const int h = bubble->hasHeightForWidth() ? bubble->heightForWidth(width) : bubble->sizeHint().height();
  return std::clamp(h, bubble->minimumHeight(), bubble->maximumHeight());
}

}  // namespace

MessageWindow::MessageWindow(ChatRoomController& controller, LinkPreviewService* previews, QWidget* parent)
    : QAbstractScrollArea(parent), controller_(controller), previews_(previews) {
  setObjectName(QStringLiteral("ChatRoomMessages"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setStyleSheet(QStringLiteral("#ChatRoomMessages { background: transparent; }"));
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(24);
  content_ = new QWidget(viewport());
  content_->setObjectName(QStringLiteral("ChatRoomList"));
  content_->setStyleSheet(QStringLiteral("#ChatRoomList { background: transparent; }"));
  // A bubble that changes its height (a preview loaded, an image sized) asks its parent to lay out again.
  content_->installEventFilter(this);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &MessageWindow::onScrolled);
}

MessageWindow::Shown MessageWindow::describe(const TeamChatMessage& message) const {
  return {.message = message,
          .pending = message.id && controller_.pendingSendIds.value().contains(*message.id),
          .highlighted = controller_.hasActiveSearch(),
          .group = controller_.isGroupChat(),
          .senderName = controller_.senderName(message.senderId)};
}

MessageBubble* MessageWindow::make(const Shown& shown) {
  const TeamChatMessage& m = shown.message;
  const bool mine = controller_.isMyMessage(m);
  MessageBubbleData data{.text = m.body,
                         .isMine = mine,
                         .isFailed = m.isFailed(),
                         .isPending = shown.pending,
                         .highlighted = shown.highlighted,
                         .time = m.createdAt ? m.createdAt->toQDateTime() : Clock::current().now(),
                         .senderName = shown.senderName,
                         .showSenderName = shown.group && !mine,
                         .attachments = attachmentsOf(m, shown.pending),
                         .localAttachments = shown.pending};
  auto* bubble = new MessageBubble(std::move(data), previews_, content_);
  bubble->setObjectName(QStringLiteral("chat-msg-") + (m.id ? QString::number(*m.id) : QString()));
  // Shown by the next layout, once it has its width: its text is laid out once, at that width.
  return bubble;
}

QString MessageWindow::activeQuery() const {
  return controller_.hasActiveSearch() ? controller_.searchQuery.value() : QString();
}

QList<QWidget*> MessageWindow::bubbles() const {
  QList<QWidget*> out;
  out.reserve(rows_.size());
  for (const Row& row : rows_) out.append(row.bubble);
  return out;
}

void MessageWindow::insertRows(qsizetype at, qsizetype from, qsizetype to) {
  QList<Row> made;
  made.reserve(to - from);
  for (qsizetype i = from; i < to; ++i) {
    Shown shown = describe(visible_.at(i));
    MessageBubble* bubble = make(shown);
    made.append({std::move(shown), bubble});
  }
  rows_.insert(at, made.size(), Row{});
  std::move(made.begin(), made.end(), rows_.begin() + at);
}

void MessageWindow::removeRows(qsizetype at, qsizetype count) {
  for (qsizetype i = at; i < at + count; ++i) delete rows_[i].bubble;
  rows_.remove(at, count);
}

void MessageWindow::render() {
  const QList<TeamChatMessage> visible = controller_.visibleMessages();
  const QString query = activeQuery();
  const bool sameList = hasRendered_ && controller_.chatId() == chat_ && query == query_ && !rows_.isEmpty();
  const bool reachedEnd = endShown() == visible_.size();
  const bool fresh = controller_.chatId() != chat_ || query != query_;
  // Another chat or search opens at its newest message.
  if (fresh) pinned_ = true;
  const Anchor kept = fresh ? Anchor{.atBottom = true} : anchor();
  qsizetype first = -1;
  qsizetype end = -1;
  if (sameList) {
    // The window stays over the same messages; one that reached the newest follows what comes below it.
    const std::optional<qint64> oldest = rows_.first().shown.message.id;
    const std::optional<qint64> newest = rows_.last().shown.message.id;
    for (qsizetype i = visible.size() - 1; i >= 0 && first < 0; --i)
      if (visible.at(i).id == oldest) first = i;
    if (reachedEnd) {
      end = visible.size();
    } else {
      for (qsizetype i = std::max<qsizetype>(first, 0); i < visible.size() && end < 0; ++i)
        if (visible.at(i).id == newest) end = i + 1;
      if (end < 0 && first >= 0) end = std::min(visible.size(), first + rows_.size());
    }
    if (end >= 0 && first < 0) first = std::max<qsizetype>(0, end - rows_.size());
  }
  if (first < 0 || end < first) {
    end = visible.size();
    first = std::max<qsizetype>(0, end - kPageSize);
    if (fresh) {
      // The bubbles for the view first; fillFirstScreen adds more should they not cover it.
      firstScreen_ = true;
      first = std::max<qsizetype>(first, end - (viewport()->height() / kLowestBubble + 1));
    }
  }
  if (controller_.chatId() != chat_) removeRows(0, rows_.size());
  chat_ = controller_.chatId();
  query_ = query;
  hasRendered_ = true;
  visible_ = visible;
  showRange(first, end);
  // Following the newest: what grew below may push the oldest out.
  if (kept.atBottom) releaseAbove();
  relayout(kept);
  fillTowardsView();
}

void MessageWindow::showRange(qsizetype first, qsizetype end) {
  // The bubbles that still show what they showed at either end stay; only those between are made again.
  const qsizetype wanted = end - first;
  const qsizetype common = std::min(rows_.size(), wanted);
  qsizetype same = 0;
  while (same < common && rows_[same].shown == describe(visible_.at(first + same))) ++same;
  qsizetype sameAtEnd = 0;
  while (same + sameAtEnd < common && rows_[rows_.size() - 1 - sameAtEnd].shown == describe(visible_.at(end - 1 - sameAtEnd)))
    ++sameAtEnd;
  first_ = first;
  if (same == rows_.size() && same == wanted) return;
  removeRows(same, rows_.size() - sameAtEnd - same);
  insertRows(same, first + same, end - sameAtEnd);
}

bool MessageWindow::showOlder() {
  firstScreen_ = false;
  if (first_ == 0) return false;
  const Anchor kept = anchor();
  const qsizetype from = std::max<qsizetype>(0, first_ - kPageSize);
  insertRows(0, from, first_);
  first_ = from;
  releaseBelow();
  relayout(kept);
  return true;
}

bool MessageWindow::showNewer() {
  if (endShown() >= visible_.size()) return false;
  const Anchor kept = anchor();
  const qsizetype end = std::min(visible_.size(), endShown() + kPageSize);
  insertRows(rows_.size(), endShown(), end);
  releaseAbove();
  relayout(kept);
  return true;
}

void MessageWindow::releaseAbove() {
  // Rows not yet placed are the new ones below; those placed keep their places until the next layout.
  const int top = verticalScrollBar()->value() - 2 * viewport()->height();
  qsizetype count = 0;
  while (rows_.size() - count > kMaxAlive) {
    QWidget* bubble = rows_[count].bubble;
    if (bubble->y() + bubble->height() >= top) break;
    ++count;
  }
  removeRows(0, count);
  first_ += count;
}

void MessageWindow::releaseBelow() {
  const int bottom = verticalScrollBar()->value() + 3 * viewport()->height();
  qsizetype count = 0;
  while (rows_.size() - count > kMaxAlive) {
    if (rows_[rows_.size() - 1 - count].bubble->y() <= bottom) break;
    ++count;
  }
  removeRows(rows_.size() - count, count);
}

MessageWindow::Anchor MessageWindow::anchor() const {
  Anchor a;
  a.atBottom = pinned_ && endShown() == visible_.size();
  // The first bubble that starts in the view: those above it may still change their height (a new one
  // settling its style, a preview arriving) without moving it. Else the one that covers the whole view.
  const int top = verticalScrollBar()->value();
  const Row* at = nullptr;
  for (const Row& row : rows_) {
    at = &row;
    if (row.bubble->y() >= top) break;
  }
  if (at) {
    a.bubble = at->bubble;
    a.id = at->shown.message.id;
    a.offset = at->bubble->y() - top;
  }
  return a;
}

void MessageWindow::relayout(const Anchor& kept) {
  const bool wasBusy = std::exchange(busy_, true);
  const int width = viewport()->width();
  const int inner = std::max(0, width - 2 * kPadding);
  QList<int> heights;
  heights.reserve(rows_.size());
  int total = 2 * kPadding + std::max<int>(0, static_cast<int>(rows_.size()) - 1) * kSpacing;
  for (const Row& row : rows_) {
    // Sized first: the bubble sets the widest its box may be from the width it is given.
    if (row.bubble->width() != inner) row.bubble->resize(inner, std::max(row.bubble->height(), 1));
    if (row.bubble->isHidden()) row.bubble->show();
    heights.append(heightAt(row.bubble, inner));
    total += heights.last();
  }
  // Few messages sit at the bottom, under empty space.
  const int height = std::max(total, viewport()->height());
  int y = height - total + kPadding;
  for (qsizetype i = 0; i < rows_.size(); ++i) {
    rows_[i].bubble->setGeometry(kPadding, y, inner, heights[i]);
    y += heights[i] + kSpacing;
  }
  QScrollBar* bar = verticalScrollBar();
  content_->resize(width, height);
  bar->setPageStep(viewport()->height());
  bar->setRange(0, height - viewport()->height());
  int value = bar->value();
  if (kept.atBottom) {
    value = bar->maximum();
  } else {
    QWidget* at = kept.bubble;
    for (qsizetype i = 0; !at && kept.id && i < rows_.size(); ++i)
      if (rows_[i].shown.message.id == kept.id) at = rows_[i].bubble;
    if (at) value = at->y() - kept.offset;
  }
  bar->setValue(value);
  content_->move(0, -bar->value());
  busy_ = wasBusy;
}

void MessageWindow::onScrolled() {
  content_->move(0, -verticalScrollBar()->value());
  if (busy_) return;
  const QScrollBar* bar = verticalScrollBar();
  pinned_ = endShown() == visible_.size() && bar->value() >= bar->maximum() - 4;
  fillTowardsView();
}

void MessageWindow::fillFirstScreen() {
  // Bubbles that do not cover the view sit under empty space: one more batch above while any is left.
  for (int pass = 0; pass < 8 && first_ > 0 && !rows_.isEmpty() && rows_.first().bubble->y() > kPadding; ++pass) {
    const Anchor kept = anchor();
    const qsizetype from = std::max<qsizetype>(0, first_ - (viewport()->height() / kLowestBubble + 1));
    insertRows(0, from, first_);
    first_ = from;
    relayout(kept);
  }
}

void MessageWindow::finishFirstPage() {
  finishQueued_ = false;
  if (!firstScreen_) return;
  firstScreen_ = false;
  const qsizetype from = std::max<qsizetype>(0, endShown() - kPageSize);
  if (from < first_) {
    const Anchor kept = anchor();
    insertRows(0, from, first_);
    first_ = from;
    relayout(kept);
  }
  fillTowardsView();
}

void MessageWindow::fillTowardsView() {
  if (busy_ || filling_ || rows_.isEmpty()) return;
  if (firstScreen_) {
    filling_ = true;
    fillFirstScreen();
    filling_ = false;
    return;
  }
  filling_ = true;
  const QScrollBar* bar = verticalScrollBar();
  const int near = viewport()->height();
  // Bounded: each page moves the window one page towards an end of the list.
  for (int pass = 0; pass < 8; ++pass) {
    const bool grew = (bar->value() <= near && showOlder()) || (bar->maximum() - bar->value() <= near && showNewer());
    if (!grew) break;
  }
  filling_ = false;
}

bool MessageWindow::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Resize) {
    const bool handled = QAbstractScrollArea::viewportEvent(event);
    if (!busy_) {
      relayout(anchor());
      fillTowardsView();
    }
    return handled;
  }
  if (event->type() == QEvent::Paint && firstScreen_ && !finishQueued_) {
    // After this frame is on screen, not before it.
    finishQueued_ = true;
    QMetaObject::invokeMethod(this, [this] { finishFirstPage(); }, Qt::QueuedConnection);
  }
  return QAbstractScrollArea::viewportEvent(event);
}

bool MessageWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == content_ && event->type() == QEvent::LayoutRequest && !busy_) {
    relayout(anchor());
    fillTowardsView();
    return true;
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

}  // namespace tolvane
