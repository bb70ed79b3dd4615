/*
 * Builds the card that shows one fax in a thread: its status, a preview where there is one, a line
 * of details and the actions allowed. The constructor reads the message once through describeFax
 * and lays everything out from that, so a changed message needs a new card. Preview goes by route,
 * retry and delete go to the thread's controller found by its tag, and the download button runs
 * its own save and shows its own progress.
 */
#include "presentation/screens/fax/fax_message_card.h"

#include "core/clock.h"
#include "core/extensions/on_datetime.h"
#include "core/locales/translate.h"
#include "core/registry.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/navigation/routes.h"
#include "core/utils/toast_presenter.h"
#include "models/fax_status.h"
#include "presentation/screens/fax/fax_alerts.h"
#include "presentation/screens/fax/fax_icons.h"
#include "presentation/screens/fax/fax_navigation.h"
#include "presentation/screens/fax/fax_page_image.h"
#include "presentation/screens/fax/fax_thread_controller.h"
#include "presentation/theme/app_theme.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/elided_label.h"
#include "presentation/widgets/loading_indicator.h"
#include "services/fax/fax_file_cache.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {
namespace {

// The switch has no default, so a compiler can warn when a tone is added without a colour; the
// return after it serves values outside the enum.
QColor toneColor(FaxTone tone) {
  switch (tone) {
    case FaxTone::grey:
      return palette::argb(0xFF7A8194);
    case FaxTone::blue:
      return palette::argb(0xFF64B5F6);
    case FaxTone::green:
      return palette::argb(0xFF34C85A);
    case FaxTone::red:
      return palette::argb(0xFFFF5D5D);
  }
  return palette::muted();
}

QLabel* wrappedText(const QString& value, int size, int weight, QColor color, QWidget* parent) {
  auto* label = new QLabel(value, parent);
  label->setFont(themeFont(size, weight));
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
  return label;
}

// An empty action gives a greyed, disabled button instead of none. FaxMessageCard::actions finds
// the buttons by the object name set here, so a renamed one has to be looked up separately.
QToolButton* iconAction(const QString& label, char32_t icon, std::function<void()> action, bool destructive,
                        QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QStringLiteral("FaxCardAction"));
  button->setToolTip(label);
  button->setAccessibleName(label);
  const QColor color = destructive ? palette::argb(0xFFFF5D5D) : palette::white();
  button->setIcon(icons::icon(icon, action ? color : palette::muted(), 20));
  button->setIconSize(QSize(20, 20));
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setEnabled(static_cast<bool>(action));
  QObject::connect(button, &QToolButton::clicked, button, [action] {
    if (action) action();
  });
  return button;
}

// The count of the details goes before that of the TIFF, and anything below 1 counts as unknown: 0
// in the details and 3 in the TIFF gives 3.
std::optional<qint64> pageCount(const FaxMessage& message) {
  if (!message.details) return std::nullopt;
  if (message.details->pages && *message.details->pages >= 1) return message.details->pages;
  if (message.details->tiff && message.details->tiff->pages && *message.details->tiff->pages >= 1)
    return message.details->tiff->pages;
  return std::nullopt;
}

// Cards keep the tag, not a pointer, and ask here at each click. When the thread's controller is
// gone the answer is null and the click does nothing.
FaxThreadController* threadController(const QString& tag) {
  return Registry::instance().isRegistered<FaxThreadController>(tag) ? Registry::instance().find<FaxThreadController>(tag)
                                                                      : nullptr;
}

}  // namespace

// The card is 20 wider than its thumbnail, which matches the column's margins of 10 on either
// side. A window of 310 gives 223.2, so a thumbnail of 203 and a card of 223; one of 800 starts
// from 260 and is capped at 220 and 240. The lower bound of 120 keeps the picture usable in very
// narrow windows.
FaxCardWidths faxCardWidths(int windowWidth) {
  const double base = windowWidth > 520 ? 260.0 : windowWidth * 0.72;
  const int thumbnail = std::clamp(static_cast<int>(base - 20), 120, 220);
  return {thumbnail, thumbnail + 20};
}

// Parts that aren't known are left out, so the result may be empty, and the card then adds no
// label for it. Both times are made local before formatting, since the compact form is worked out
// against the present time.
QString faxCardMeta(const FaxMessage& message) {
  QStringList parts;
  if (const auto count = pageCount(message))
    parts << QString::number(*count) + u' ' + textOf(*count == 1 ? "faxPage" : "faxPages");
  if (message.createdAt)
    parts << OnDateTime::toDisplayDateTimeCompact(message.createdAt->toQDateTime().toLocalTime(),
                                                  Clock::current().now().toLocalTime());
  return parts.join(QStringLiteral("  ·  "));
}

// The preview finds its fax by chat and message id, so a message without a chat id or TIFF gets a
// toast instead of a page. The card's placeholder also leads here.
void openFaxPreview(const FaxMessage& message, const QString& peer) {
  if (!message.chatId || !message.hasTiff()) {
    ToastPresenter::current().error(textOf("couldNotOpenFax"));
    return;
  }
  goTo(Routes::faxPreview,
       FaxPreviewArgs{.chatId = *message.chatId, .messageId = message.id, .peer = peer, .createdAt = message.createdAt}
           .toVariant());
}

FaxDownloadButton::FaxDownloadButton(FaxMessage message, QString peer, QWidget* parent)
    : QWidget(parent), message_(std::move(message)), peer_(std::move(peer)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  button_ = iconAction(translate(QStringLiteral("Download")), fax_icons::download, [this] { press(); }, false, this);
  // This replaces the name given by iconAction, which is why actions() searches for two names.
  button_->setObjectName(QStringLiteral("FaxDownloadButton"));
  spinner_ = new Loader(18, palette::white(), this);
  row->addWidget(button_);
  row->addWidget(spinner_);
  render();
}

void FaxDownloadButton::render() {
  button_->setVisible(!busy_);
  button_->setEnabled(!busy_);
  spinner_->setVisible(busy_);
}

// busy_ is set before the save starts and cleared after success and failure alike, so a second
// click can't start another save meanwhile and the button comes back in either case.
void FaxDownloadButton::press() {
  if (busy_) return;
  if (!message_.chatId) {
    ToastPresenter::current().error(textOf("failedToDownloadFax"));
    return;
  }
  busy_ = true;
  render();
  QPointer<FaxDownloadButton> self(this);
  // The lambda captures nothing on purpose: its parameters are copied into the coroutine, while
  // captures would die with the temporary lambda at the first wait. The message and peer thus stay
  // valid even if the button is deleted during the save.
  [](QPointer<FaxDownloadButton> self, FaxMessage message, QString peer) -> QCoro::Task<> {
    try {
      const QString path =
          co_await FaxFileCache::instance().saveToDownloads(*message.chatId, message.createdAt, message.id, peer);
      if (self) ToastPresenter::current().successFor(textOf("faxSaved"), path, kFaxSavedToastMs);
    } catch (const std::exception& e) {
      toastFaxError(e, textOf("failedToDownloadFax"));
    }
    if (!self) co_return;
    self->busy_ = false;
    self->render();
  }(self, message_, peer_);
}

FaxMessageCard::FaxMessageCard(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("FaxMessageCard"));
  const FaxMessage& message = options_.message;
  const FaxStatusView status = describeFax(message);
  const bool outgoing = !message.isIncoming();
  const FaxCardWidths widths = faxCardWidths(options_.windowWidth);

  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 0, 0, 0);
  auto* box = new QWidget(this);
  box->setObjectName(QStringLiteral("FaxCardBox"));
  box->setAttribute(Qt::WA_StyledBackground);
  box->setMaximumWidth(widths.cardMax);
  // The selector limits the frame to the box; without it the labels and buttons inside would
  // inherit the border and background.
  box->setStyleSheet(QStringLiteral("#FaxCardBox { background: %1; border: 1px solid %2; border-radius: 14px; }")
                         .arg(palette::argb(0xFF1B2D40).name(),
                              palette::withOpacity(palette::white(), 0.08).name(QColor::HexArgb)));
  // The stretch pushes the card to one side: outgoing faxes to the end of the row, incoming ones
  // to its start.
  if (outgoing) line->addStretch(1);
  line->addWidget(box);
  if (!outgoing) line->addStretch(1);

  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(10, 10, 10, 8);
  column->setSpacing(6);
  auto* label = wrappedText(status.label, 14, 700, toneColor(status.tone), box);
  label->setObjectName(QStringLiteral("FaxCardStatus"));
  // The status is a few words: on one line the card is at least as wide as they are (a wrapped label lets a
  // card without a thumbnail shrink below its own status and cut it).
  label->setWordWrap(false);
  column->addWidget(label);
  if (status.detail) {
    auto* detail = wrappedText(*status.detail, 12, 400, palette::muted(), box);
    detail->setObjectName(QStringLiteral("FaxCardDetail"));
    column->addWidget(detail);
  }
  // Without a TIFF there are no pages to show, so the attachment names tell what the fax holds.
  if (!message.attachments.isEmpty() && !message.hasTiff()) {
    QStringList names;
    for (const FaxAttachment& a : message.attachments) names << a.name;
    column->addWidget(wrappedText(names.join(QStringLiteral(", ")), 12, 400, palette::muted(), box));
  }
  const QString peer = options_.peer;
  // Message and peer are captured by value, because the thumbnail and the preview button call this
  // long after the constructor has returned.
  const auto open = [message, peer] { openFaxPreview(message, peer); };
  if (status.canPreview) {
    // A thumbnail is loaded by chat id, so without one a placeholder of the same size takes its
    // place and the card keeps its layout.
    QWidget* picture = message.chatId
                           ? static_cast<QWidget*>(new FaxThumbnail(
                                 {*message.chatId, message.id, peer, message.createdAt}, open, box))
                           : faxPlaceholder(open, box);
    picture->setFixedSize(widths.thumbnail, 148);
    column->addWidget(picture);
  }
  if (const QString meta = faxCardMeta(message); !meta.isEmpty()) {
    auto* metaLabel = wrappedText(meta, 11, 400, palette::muted(), box);
    metaLabel->setObjectName(QStringLiteral("FaxCardMeta"));
    column->addWidget(metaLabel);
  }
  if (outgoing && message.senderName && !message.senderName->trimmed().isEmpty()) {
    auto* sender = new ElidedLabel(
        translate(QStringLiteral("faxSentBy"), {{QStringLiteral("name"), message.senderName->trimmed()}}), 1, box);
    sender->setObjectName(QStringLiteral("FaxCardSender"));
    sender->setColor(palette::muted());
    sender->setFont(themeFont(11, 400));
    column->addWidget(sender);
  }
  auto* actions = new QHBoxLayout;
  actions->setSpacing(2);
  if (status.canPreview) {
    actions->addWidget(iconAction(textOf("preview"), icons::visibility, open, false, box));
    actions->addWidget(new FaxDownloadButton(message, peer, box));
  }
  const QString tag = options_.controllerTag;
  // The status says whether this fax can be sent again, the option whether this user may do it;
  // both are needed, and delete follows the same rule.
  if (status.canRetry && options_.mayRetry) {
    actions->addWidget(iconAction(textOf("retry"), icons::refresh, [tag, message] {
      if (auto* thread = threadController(tag)) [[maybe_unused]] auto t = thread->retry(message);
    }, false, box));
  }
  if (status.canDelete && options_.mayDelete) {
    actions->addWidget(iconAction(textOf("delete"), fax_icons::bin, [tag, message] {
      if (auto* thread = threadController(tag)) [[maybe_unused]] auto t = thread->confirmDelete(message);
    }, true, box));
  }
  actions->addStretch(1);
  column->addLayout(actions);
}

// Searches nested widgets too, which reaches the button inside FaxDownloadButton. The download tip
// comes last whatever its place on the card: preview, download, delete on screen is returned as
// preview, delete, download.
QStringList FaxMessageCard::actions() const {
  QStringList tips;
  for (QToolButton* b : findChildren<QToolButton*>(QStringLiteral("FaxCardAction"))) tips << b->toolTip();
  for (QToolButton* b : findChildren<QToolButton*>(QStringLiteral("FaxDownloadButton"))) tips << b->toolTip();
  return tips;
}

}  // namespace tolvane
