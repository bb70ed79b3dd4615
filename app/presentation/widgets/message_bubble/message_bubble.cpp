/*
 * Lays out one chat message: a box with sender, attachments, text and link card, a menu button
 * beside it and a time or failure line below. The constructor first strips untrusted local paths
 * from the data, then calls `buildBox`, so the tiles only see the cleaned entries. Own messages
 * are pushed to the right and others to the left. The box's width cap is set once from the screen
 * and again on each resize. The menu leads to `copyMessage`, a coroutine that works on copies of
 * the data.
 */
#include "presentation/widgets/message_bubble/message_bubble.h"

#include "presentation/theme/row_menu.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/locales/translate.h"
#include "core/utils/timezone_utils.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/loading_indicator.h"
#include "presentation/widgets/message_bubble/link_preview_card.h"
#include "presentation/widgets/message_bubble/linkified_text.h"
#include "presentation/widgets/message_bubble/message_attachments.h"
#include "presentation/widgets/toast.h"
#include "services/messaging/clipboard/message_clipboard.h"
#include "services/messaging/link_preview/link_preview_text.h"

namespace tolvane {

namespace {

constexpr char32_t kReportIcon = 0xE160;
// Shared by the progress and success toasts of a copy, and used to take the progress toast down on
// failure.
const QString kCopyTag = QStringLiteral("copy-message");

QColor fillOf(bool mine) { return mine ? palette::argb(0xFFF8F8F8) : palette::argb(0xFF233548); }
QColor textColorOf(bool mine) { return mine ? palette::argb(0xFF6C7278) : QColor(Qt::white); }
QColor linkOf(bool mine) { return mine ? palette::argb(0xFF233548) : QColor(Qt::white); }

}  // namespace

// Without a usable offered width the cap is three quarters of the screen: 1280 gives 960.
// Otherwise it is 78 percent of the offer, so 500 gives 390, then held between the two width
// constants. Zero, negative and QWIDGETSIZE_MAX count as no offer.
int MessageBubble::widthLimit(std::optional<int> offeredWidth, int screenWidth) {
  if (!offeredWidth || *offeredWidth <= 0 || *offeredWidth >= QWIDGETSIZE_MAX) return qRound(screenWidth * 0.75);
  return std::clamp(qRound(*offeredWidth * 0.78), kMinWidth, kMaxWidth);
}

MessageBubble::MessageBubble(MessageBubbleData data, LinkPreviewService* previews, QWidget* parent)
    : QWidget(parent), data_(std::move(data)) {
  // Must run before `buildBox`: a path that did not come from the program's own send would
  // otherwise make a tile read that file from disk.
  if (!data_.localAttachments) {
    for (Json& attachment : data_.attachments) {
      if (attachment.is_object()) attachment.erase("path");
    }
  }
  const Qt::Alignment side = data_.isMine ? Qt::AlignRight : Qt::AlignLeft;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* row = new QHBoxLayout();
  row->setSpacing(4);
  // The stretch goes in first for own messages and last for others, which pushes the row to its
  // side.
  if (data_.isMine) row->addStretch();
  if (data_.isPending) {
    auto* spinner = new Loader(14, palette::accent(), this);
    spinner->setObjectName(QStringLiteral("pendingSpinner"));
    row->addWidget(spinner, 0, Qt::AlignVCenter);
  }
  more_ = new QToolButton(this);
  more_->setObjectName(QStringLiteral("messageMoreButton"));
  more_->setIcon(icons::icon(icons::moreVert, palette::argb(0xFF7A8194), 18));
  more_->setAutoRaise(true);
  more_->setToolTip(translate(QStringLiteral("More")));
  connect(more_, &QToolButton::clicked, this, &MessageBubble::openMenu);
  box_ = buildBox(previews);
  // The button sits on the outer side of the box: left of it for received messages, right of it
  // for own ones.
  if (!data_.isMine) row->addWidget(more_, 0, Qt::AlignVCenter);
  row->addWidget(box_, 0);
  if (data_.isMine) row->addWidget(more_, 0, Qt::AlignVCenter);
  if (!data_.isMine) row->addStretch();
  column->addLayout(row);

  auto* status = new QHBoxLayout();
  status->setSpacing(4);
  if (data_.isMine) status->addStretch();
  QFont small = font();
  small.setPixelSize(11);
  if (data_.isFailed) {
    auto* icon = new QLabel(this);
    icon->setPixmap(icons::pixmap(icons::error, 14, palette::argb(0xFFFF5D5D)));
    auto* failed = new QLabel(translate(QStringLiteral("Failed")), this);
    failed->setObjectName(QStringLiteral("messageFailed"));
    failed->setFont(small);
    failed->setStyleSheet(QStringLiteral("color: #FF5D5D;"));
    status->addWidget(icon);
    status->addWidget(failed);
  } else {
    // A message without a valid time shows the current one. Failed messages show no time at all.
    const QDateTime time = data_.time.isValid() ? data_.time : Clock::current().now();
    auto* label = new QLabel(UserTimezoneDateTime::toUserDisplayDateTimeCompact(time), this);
    label->setObjectName(QStringLiteral("messageTime"));
    label->setFont(small);
    label->setStyleSheet(QStringLiteral("color: #7A8194;"));
    status->addWidget(label);
  }
  if (!data_.isMine) status->addStretch();
  column->addLayout(status);
  column->setAlignment(side);
  // A first cap from the screen, in force until the first resize supplies the real width; 1280
  // stands in when there is no screen.
  box_->setMaximumWidth(widthLimit(std::nullopt, screen() ? screen()->availableSize().width() : 1280));
}

QFrame* MessageBubble::buildBox(LinkPreviewService* previews) {
  const bool mine = data_.isMine;
  auto* box = new QFrame(this);
  box->setObjectName(QStringLiteral("messageBubbleBox"));
  const QString corners = mine ? QStringLiteral("border-radius: 16px; border-bottom-right-radius: 4px;")
                               : QStringLiteral("border-radius: 16px; border-top-left-radius: 4px;");
  const QString border = data_.highlighted ? QStringLiteral("border: 1.5px solid %1;").arg(palette::accent().name())
                                           : QStringLiteral("border: none;");
  box->setStyleSheet(QStringLiteral("#messageBubbleBox { background: %1; %2 %3 }").arg(fillOf(mine).name(), corners, border));
  // Maximum makes the size hint an upper bound, so a short message gets a narrow box. It relies on
  // LinkifiedText reporting its unwrapped width.
  box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  auto* content = new QVBoxLayout(box);
  content->setContentsMargins(12, 12, 12, 12);
  content->setSpacing(0);
  // The name appears only on received messages, and only when it is both asked for and present.
  if (data_.showSenderName && !mine && data_.senderName) {
    auto* sender = new QLabel(*data_.senderName, box);
    sender->setObjectName(QStringLiteral("senderLine"));
    QFont f = sender->font();
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    sender->setFont(f);
    sender->setStyleSheet(QStringLiteral("color: %1;").arg(palette::accent().name()));
    content->addWidget(sender);
    content->addSpacing(4);
  }
  // Text made only of whitespace gets no label, so a message of pure attachments has no blank line
  // below them.
  const bool hasText = !data_.text.trimmed().isEmpty();
  if (!data_.attachments.empty()) {
    for (const Json& attachment : data_.attachments) {
      content->addWidget(new AttachmentTile(AttachmentView::from(attachment), mine, box), 0, Qt::AlignLeft);
      content->addSpacing(8);
    }
    if (!hasText) content->addSpacing(-8);
  }
  if (hasText) {
    auto* text = new LinkifiedText(data_.text, textColorOf(mine), linkOf(mine), box);
    text->setObjectName(QStringLiteral("messageText"));
    content->addWidget(text);
  }
  // Only the first previewable link gets a card; `card_` keeps its earlier value when there is
  // none.
  if (const auto link = LinkPreviewText::firstPreviewableUrl(data_.text)) {
    content->addSpacing(8);
    card_ = new LinkPreviewCard(*link, mine, previews, box);
    content->addWidget(card_);
  }
  return box;
}

void MessageBubble::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Works from the bubble's full width, not the box's own, so the cap does not feed back on
  // itself.
  box_->setMaximumWidth(widthLimit(event->size().width(), screen() ? screen()->availableSize().width() : 1280));
}

// Lists the labels `openMenu` shows, under the same condition for reporting; the two must be
// changed together.
QStringList MessageBubble::menuEntries() const {
  QStringList entries{translate(QStringLiteral("Copy Message"))};
  if (data_.onReport && !data_.isMine) entries << translate(QStringLiteral("Report Message"));
  return entries;
}

void MessageBubble::openMenu() {
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  auto* menu = new QMenu(this);
  // Each opening creates a new menu. Without this attribute the closed ones would pile up as
  // children of the bubble.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  styleRowMenu(menu);
  menu->addAction(icons::icon(icons::contentCopy, palette::argb(0xFF7A8194)), translate(QStringLiteral("Copy Message")),
                  this, [this] { copyMessage(); });
  if (data_.onReport && !data_.isMine) {
    QAction* report = menu->addAction(icons::icon(kReportIcon, palette::argb(0xFFFF5D5D)),
                                      translate(QStringLiteral("Report Message")));
    connect(report, &QAction::triggered, this, [this] { data_.onReport(); });
  }
  // `popup` returns at once, so the menu has to live on the heap; it opens at the button's lower
  // left corner.
  menu->popup(more_->mapToGlobal(QPoint(0, more_->height())));
}

QCoro::Task<> MessageBubble::copyMessage() {
  // Copies taken before the await, and no member is used after it, so the copy can finish even if
  // the bubble is destroyed meanwhile.
  const std::vector<Json> attachments = data_.attachments;
  const QString text = data_.text;
  ClockTimer progress;
  if (MessageClipboard::needsDownload(attachments)) {
    // The progress toast waits 700 ms, so a quick download shows only its result.
    progress.start(700, [] { Toast::info(translate(QStringLiteral("Copying file")), {}, false, kCopyTag); });
  }
  bool copied = false;
  try {
    copied = co_await MessageClipboard::copyMessage(attachments, text);
  } catch (const std::exception&) {
    copied = false;
  }
  // Stopped before the result is shown, or a pending timer could raise the progress toast after
  // the copy has ended.
  progress.stop();
  if (copied) {
    Toast::success(translate(QStringLiteral("Copied to clipboard")), {}, {}, kCopyTag);
  } else {
    // The error toast carries no tag, so the progress toast is removed explicitly first.
    Toast::hideTag(kCopyTag);
    Toast::error(translate(attachments.empty() ? QStringLiteral("Could not copy message") : QStringLiteral("Could not copy file")));
  }
}

}  // namespace tolvane
