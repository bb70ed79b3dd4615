#include "presentation/screens/contact_details/contact_feed_view.h"

#include "core/clock.h"
#include "core/locales/translate.h"
#include "core/utils/timezone_utils.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/screens/contact_details/contact_details_controller.h"
#include "presentation/screens/contact_details/contact_feed_tiles.h"
#include "presentation/theme/icons.h"
#include "presentation/widgets/empty_content.h"
#include "presentation/widgets/message_bubble/message_bubble.h"
#include "presentation/widgets/pull_to_refresh.h"
#include "presentation/widgets/shimmering_loader.h"
#include "services/messaging/media/mms_media_utils.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tolvane {
namespace {

QDateTime contactFeedTime(const DateTime& at) { return UserTimezoneDateTime::toUserTimezone(at.toQDateTime()); }

}  // namespace

void fillContactPageBackground(QWidget* widget) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, QColor(0xFF112336u));
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

ContactFeedView::ContactFeedView(ContactDetailsController& controller, QWidget* parent)
    : QScrollArea(parent), controller_(controller) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  viewport()->setAutoFillBackground(false);
  feed_ = new QWidget(this);
  feed_->setObjectName(QStringLiteral("contactFeed"));
  fillContactPageBackground(feed_);
  layout_ = new QVBoxLayout(feed_);
  layout_->setContentsMargins(16, 12, 16, 12);
  layout_->setSpacing(0);
  setWidget(feed_);
  feed_->installEventFilter(this);
  QScrollBar* bar = verticalScrollBar();
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
    if (followEnd_) bar->setValue(max);
    else if (keepFromBottom_) bar->setValue(max - *keepFromBottom_);
  });
  // Wheel, keys, dragging and the bar's arrows all come through here, before the position moves.
  connect(bar, &QScrollBar::actionTriggered, this, [this] {
    followEnd_ = false;
    keepFromBottom_.reset();
  });
  // Older rows are made as the reading comes near the top of those made.
  connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
    if (!followEnd_ && value <= kOlderMargin && bar->maximum() > 0) showOlderRows();
  });
  // Pulling past the oldest row loads the page again.
  onPullPastTop(this, [this] {
    if (hasOlderRows()) showOlderRows();
    else if (!controller_.timeline().isLoadingActivity.value()) [[maybe_unused]] auto reload = controller_.fetchActivity();
  });
}

void ContactFeedView::startAtNewest() {
  shownRows_ = kPage;
  startAtEnd_ = true;
}

QWidget* ContactFeedView::buildRow(const ContactFeedRow& row) {
  if (row.dayLabel) return new ContactDaySeparator(*row.dayLabel);
  const ContactActivityItem& item = *row.item;
  switch (item.type) {
    case ContactActivityType::call:
      return new CallRecordTile(*item.cdr, [this] { controller_.makeCall(); }, feedWidth());
    case ContactActivityType::voicemail: return new VoicemailTile(controller_, item.voicemail->id, feedWidth());
    case ContactActivityType::sms: break;
  }
  const SmsMessageModel& m = *item.sms;
  MessageBubbleData data;
  data.text = m.body;
  data.isMine = m.isOutgoing();
  data.isFailed = m.isFailed();
  data.highlighted = controller_.timeline().hasActiveSearch();
  data.time = m.createdAt ? m.createdAt->toQDateTime() : Clock::current().now();
  // A text of the user's that the server has not taken (queued, or failed) still has its files here: the
  // bubble shows them from their local copies, a picture as a picture.
  data.localAttachments = !m.id.has_value();
  data.attachments = MmsMediaUtils::bubbleAttachments(m.metadata ? &m.metadata->value : nullptr, data.localAttachments);
  auto* bubble = new MessageBubble(std::move(data));
  bubble->setObjectName(QStringLiteral("sms-msg-") +
                        (m.id ? QString::number(*m.id) : QString::number(reinterpret_cast<quintptr>(&m))));
  return bubble;
}

void ContactFeedView::clear() {
  // The rows' widgets are hidden at once and deleted on the next turn: a row may be the sender of the signal
  // that got here.
  for (QWidget* row : feed_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    row->hide();
    row->deleteLater();
  }
  while (QLayoutItem* item = layout_->takeAt(0)) delete item;
  lines_.clear();
  windowStart_ = 0;
}

QWidget* ContactFeedView::buildLine(int index) {
  auto* line = new QWidget(feed_);
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, spacingBefore(index, rows_), 0, 0);
  row->setSpacing(0);
  const ContactFeedRow& feedRow = rows_.at(index);
  QWidget* content = buildRow(feedRow);
  content->setParent(line);
  if (qobject_cast<MessageBubble*>(content)) {
    // A bubble takes the whole line: it keeps to its own side and sizes its box by the width it is offered.
    // Held to its own width instead, each limit it set would narrow it further.
    row->addWidget(content, 1);
    return line;
  }
  const bool right = feedRow.item && feedRow.item->isOutgoing();
  const bool centred = feedRow.dayLabel.has_value();
  if (right || centred) row->addStretch(1);
  row->addWidget(content);
  if (!right || centred) row->addStretch(1);
  return line;
}

void ContactFeedView::rebuild() {
  // A change within the rows the reader is looking at (a voicemail heard to its end and marked read, a live
  // text) keeps the rows where they are; only a reader at the end follows it to the newest row.
  QScrollBar* bar = verticalScrollBar();
  const bool keepReading = !startAtEnd_ && !followEnd_;
  const int fromBottom = bar->maximum() - bar->value();
  clear();
  const auto& c = controller_;
  if (c.timeline().isLoadingActivity.value() && c.timeline().activity.value().isEmpty()) {
    auto* loading = new ShimmeringLoader(0, 12, QColor(), feed_);
    loading->setObjectName(QStringLiteral("contactFeedLoading"));
    loading->setFixedHeight(200);
    layout_->addWidget(loading);
    layout_->addStretch(1);
    rows_.clear();
    return;
  }
  const QList<ContactActivityItem> rows = c.timeline().visibleActivity();
  if (rows.isEmpty()) {
    rows_.clear();
    if (c.timeline().hasActiveSearch()) {
      layout_->addWidget(new EmptyContent({.title = textOf("No messages found"),
                                               .subtitle = textOf("Try a different search term"),
                                               .icon = 0xE8B6},
                                              feed_),
                             1);
    } else {
      // The title is shown as it stands; the line under it is translated.
      auto* empty = new EmptyContent({.title = QStringLiteral("No activity yet"),
                                      .subtitle = textOf("Send a message to start the conversation"),
                                      .icon = icons::chatBubble},
                                     feed_);
      empty->setObjectName(QStringLiteral("contactNoActivity"));
      layout_->addWidget(empty, 1);
    }
    return;
  }
  const int before = static_cast<int>(rows_.size());
  rows_ = feedRows(rows, contactFeedTime, contactFeedTime(DateTime::fromQDateTime(Clock::current().now())).date());
  // Rows that came in (a live text, a send) add to what was made: the older rows made stay made.
  if (shownRows_ > kPage && rows_.size() > before) shownRows_ += static_cast<int>(rows_.size()) - before;
  // Only the newest rows are made; older ones follow as the reading comes near them.
  windowStart_ = std::max(0, static_cast<int>(rows_.size()) - shownRows_);
  layout_->addStretch(1);
  for (int i = windowStart_; i < rows_.size(); ++i) {
    QWidget* line = buildLine(i);
    lines_ << line;
    layout_->addWidget(line);
  }
  startAtEnd_ = false;
  if (keepReading) {
    followEnd_ = false;
    keepFromBottom_ = fromBottom;
    bar->setValue(bar->maximum() - fromBottom);
    return;
  }
  // Newest at the bottom: the feed opens scrolled to its end and stays there while its rows lay out.
  followEnd_ = true;
  keepFromBottom_.reset();
  bar->setValue(bar->maximum());
}

bool ContactFeedView::hasOlderRows() const { return windowStart_ > 0 && !lines_.isEmpty(); }

void ContactFeedView::showOlderRows() {
  if (!hasOlderRows()) return;
  QScrollBar* bar = verticalScrollBar();
  // The row being read stays where it is: the distance to the feed's end is kept while rows come above.
  keepFromBottom_ = bar->maximum() - bar->value();
  followEnd_ = false;
  const int from = std::max(0, windowStart_ - kPage);
  // The old first row had nothing above it; now it has its gap.
  if (auto* first = qobject_cast<QHBoxLayout*>(lines_.first()->layout()))
    first->setContentsMargins(0, spacingBefore(windowStart_, rows_), 0, 0);
  for (int i = windowStart_ - 1; i >= from; --i) {
    QWidget* line = buildLine(i);
    lines_.prepend(line);
    layout_->insertWidget(1, line);  // after the stretch that keeps a short feed at the bottom
  }
  shownRows_ += windowStart_ - from;
  windowStart_ = from;
}

int ContactFeedView::feedWidth() const {
  const int available = feed_->width() - layout_->contentsMargins().left() - layout_->contentsMargins().right();
  return feed_->isVisible() || feed_->width() > 0 ? std::max(0, available) : 0;
}

bool ContactFeedView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == feed_ && event->type() == QEvent::Resize) {
    const int available = feedWidth();
    for (auto* tile : feed_->findChildren<CallRecordTile*>()) tile->fitWidth(available);
    for (auto* tile : feed_->findChildren<VoicemailTile*>()) tile->fitWidth(available);
  }
  return QScrollArea::eventFilter(watched, event);
}

}  // namespace tolvane
