/*
 * Wraps a content widget and passes local files dropped on it to a ChatField. The field is asked
 * for through composer_ on drag enter and again on drop, so no pointer to it is kept between the
 * two. The hint is a child outside the layout, which is why showHint and resizeEvent place it by
 * hand.
 */
#include "presentation/widgets/chat_field/chat_attachment_drop_zone.h"

#include "presentation/extensions/translated_text.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/chat_field/chat_field.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QVBoxLayout>

namespace tolvane {

ChatAttachmentDropZone::ChatAttachmentDropZone(QWidget* content, std::function<ChatField*()> composer, QWidget* parent)
    : QWidget(parent), composer_(std::move(composer)) {
  setObjectName(QStringLiteral("ChatAttachmentDropZone"));
  setAcceptDrops(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (content) column->addWidget(content);
  // Not added to the column, so that it lies over the content instead of taking room beside it.
  hint_ = new QWidget(this);
  hint_->setObjectName(QStringLiteral("ChatDropHint"));
  hint_->setAttribute(Qt::WA_StyledBackground);
  // Mouse events go through to the content below while the hint is up.
  hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* hintColumn = new QVBoxLayout(hint_);
  auto* text = new QLabel(textOf("Drop files to attach"), hint_);
  text->setObjectName(QStringLiteral("ChatDropHintText"));
  text->setAlignment(Qt::AlignCenter);
  hintColumn->addWidget(text);
  hint_->setStyleSheet(QStringLiteral("#ChatDropHint { background: %1; border: 2px dashed %2; border-radius: 16px; }"
                                      " #ChatDropHintText { color: white; font-size: 16px; }")
                           .arg(palette::withOpacity(palette::argb(0xFF112336), 0.85).name(QColor::HexArgb),
                                palette::accent().name()));
  hint_->hide();
}

bool ChatAttachmentDropZone::carriesLocalFiles(const QMimeData* mime) {
  if (!mime || !mime->hasUrls()) return false;
  const QList<QUrl> urls = mime->urls();
  // One local file is enough; dropEvent then hands over the whole list of URLs, others included.
  return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

void ChatAttachmentDropZone::setDropsEnabled(bool enabled) {
  enabled_ = enabled;
  // Disabling during a drag takes the hint away at once; enabling again does not bring it back
  // until another drag enters.
  if (!enabled) showHint(false);
}

bool ChatAttachmentDropZone::hintShown() const { return hint_->isVisible(); }

// Null while drops are disabled, without a callback, or when the composer is missing or hidden.
ChatField* ChatAttachmentDropZone::target() const {
  if (!enabled_ || !composer_) return nullptr;
  ChatField* field = composer_();
  return field && field->isVisible() ? field : nullptr;
}

void ChatAttachmentDropZone::showHint(bool shown) {
  if (shown) {
    // Inset by 12 on each side: a zone of 400 by 300 gets a hint of 376 by 276.
    hint_->setGeometry(rect().adjusted(12, 12, -12, -12));
    hint_->raise();
  }
  hint_->setVisible(shown);
}

void ChatAttachmentDropZone::dragEnterEvent(QDragEnterEvent* event) {
  // A drag not accepted here brings no later move or drop events to this widget.
  if (!target() || !carriesLocalFiles(event->mimeData())) return;
  event->acceptProposedAction();
  showHint(true);
}

void ChatAttachmentDropZone::dragLeaveEvent(QDragLeaveEvent* event) {
  QWidget::dragLeaveEvent(event);
  showHint(false);
}

void ChatAttachmentDropZone::dropEvent(QDropEvent* event) {
  // A drop is not followed by a leave event, so the hint has to be hidden here, before the early
  // return.
  showHint(false);
  // Checked again because the composer may have gone since the drag entered.
  ChatField* field = target();
  if (!field || !carriesLocalFiles(event->mimeData())) return;
  event->acceptProposedAction();
  [[maybe_unused]] auto taken = field->handleDroppedFiles(event->mimeData()->urls());
}

void ChatAttachmentDropZone::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (hint_->isVisible()) hint_->setGeometry(rect().adjusted(12, 12, -12, -12));
}

}  // namespace tolvane
