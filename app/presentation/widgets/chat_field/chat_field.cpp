/*
 * Runs a message composer: it gathers a text draft and a list of attachments, and hands both to
 * the host's send action. Picked, dropped and pasted files all pass the same rule check and are
 * then committed as one batch, which rebuilds the tile strip and signals the change. Pasted image
 * bytes are first written to temporary files, which the composer tracks and deletes itself.
 * Sending, picking and pasting are coroutines that may outlive the widget, so they hold a guarded
 * pointer and test it after waiting. The sending, pasting and dropping flags keep these operations
 * from overlapping, and every change of state ends in one refresh of the buttons.
 */
#include "presentation/widgets/chat_field/chat_field.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "presentation/theme/icons.h"
#include "services/messaging/clipboard/message_clipboard.h"
#include "presentation/widgets/chat_field/composer_attachment_tile.h"
#include "presentation/widgets/chat_field/chat_emoji_panel.h"
#include "presentation/widgets/toast.h"

namespace tolvane {

namespace {

constexpr int kPasteFetchTimeoutMs = 20'000;
constexpr char32_t kEmojiIcon = 0xE7F2;
constexpr char32_t kKeyboardIcon = 0xE312;
constexpr char32_t kSendIcon = 0xE163;
constexpr char32_t kAttachIcon = 0xE226;
// Beyond this many lines the editor stops growing and scrolls instead.
constexpr int kMaxVisibleLines = 10;

QToolButton* iconButton(char32_t icon, const QString& tooltipKey, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setIcon(icons::icon(icon, QColor(0x7A, 0x81, 0x94)));
  button->setToolTip(translate(tooltipKey));
  button->setAutoRaise(true);
  return button;
}

bool isHttpUrl(const QString& text) {
  if (text.isEmpty() || text.contains(QRegularExpression(QStringLiteral("\\s")))) return false;
  const QUrl url(text, QUrl::StrictMode);
  return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

}  // namespace

// What one paste found, read once so that every step sees the same clipboard.
struct ChatField::ClipboardSnapshot {
  QByteArray imageBytes;
  QStringList localFiles;
  QStringList imageUrls;
  QString html;
  QString text;

  static ClipboardSnapshot read(const QMimeData* source) {
    ClipboardSnapshot clip;
    if (!source) return clip;
    clip.text = source->text();
    // The clipboard's own encoded bytes are preferred, as they keep the original format. An entry
    // that is labelled as an image but does not look like one is passed over for the next format.
    for (const QString& format : source->formats()) {
      if (!format.startsWith(QLatin1String("image/"))) continue;
      const QByteArray bytes = source->data(format);
      if (looksLikeImageBytes(bytes)) {
        clip.imageBytes = bytes;
        break;
      }
    }
    // With no usable encoded bytes, the decoded picture is saved as PNG. A null image leaves the
    // bytes empty, which later steps read as "no image".
    if (clip.imageBytes.isEmpty() && source->hasImage()) {
      const QImage image = qvariant_cast<QImage>(source->imageData());
      QBuffer buffer(&clip.imageBytes);
      if (!image.isNull() && buffer.open(QIODevice::WriteOnly)) image.save(&buffer, "PNG");
    }
    // Only files that exist now are kept, so a stale path does not count as attachable content.
    for (const QUrl& url : source->urls()) {
      if (!url.isLocalFile()) continue;
      const QString path = url.toLocalFile().trimmed();
      if (!path.isEmpty() && QFileInfo::exists(path)) clip.localFiles << path;
    }
    if (source->hasHtml()) clip.html = source->html();
    if (isHttpUrl(clip.text.trimmed())) clip.imageUrls << clip.text.trimmed();
    return clip;
  }

  bool hasHtmlImage() const {
    return !html.trimmed().isEmpty() && (html.contains(QLatin1String("<img"), Qt::CaseInsensitive) ||
                                         html.contains(QLatin1String("data:image/")));
  }
  bool hasAttachableContent() const {
    return !imageBytes.isEmpty() || !localFiles.isEmpty() || hasHtmlImage() || !imageUrls.isEmpty();
  }
};

ChatDraftEdit::ChatDraftEdit(ChatField* owner) : QTextEdit(owner), owner_(owner) {
  setAcceptRichText(false);
  // Refusing drops here leaves them to the surrounding ChatField, which turns dropped files into
  // attachments.
  setAcceptDrops(false);
  setTabChangesFocus(true);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setPlaceholderText(translate(QStringLiteral("Type your message here...")));
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void ChatDraftEdit::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & Qt::ShiftModifier)) {
    // A plain line break, not the layout's line separator, so the draft reads back as typed.
    textCursor().insertText(QStringLiteral("\n"));
    return;
  }
  // With nothing to send, Enter falls through to the base class and acts as an ordinary key.
  if (enter && owner_->hasSendableContent() && !owner_->isSending()) {
    owner_->submit();
    return;
  }
  QTextEdit::keyPressEvent(event);
}

// QTextEdit accepts only text by default when rich text is off, so files and images must be
// allowed here for a paste of them to count as possible.
bool ChatDraftEdit::canInsertFromMimeData(const QMimeData* source) const {
  return source->hasText() || source->hasUrls() || source->hasImage() || source->hasHtml();
}

void ChatDraftEdit::insertFromMimeData(const QMimeData* source) { owner_->paste(source); }

void ChatDraftEdit::mousePressEvent(QMouseEvent* event) {
  owner_->hideEmojiPanel();
  QTextEdit::mousePressEvent(event);
}

ChatField::ChatField(ChatFieldOptions options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
  setAcceptDrops(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 8, 16, 8);
  column->setSpacing(8);

  // The strip has a fixed height and scrolls sideways only; it stays hidden until there is an
  // attachment to show.
  auto* stripScroll = new QScrollArea(this);
  stripScroll->setFrameShape(QFrame::NoFrame);
  stripScroll->setFixedHeight(84);
  stripScroll->setWidgetResizable(true);
  stripScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip_ = stripScroll;
  auto* stripContent = new QWidget;
  stripRow_ = new QHBoxLayout(stripContent);
  stripRow_->setContentsMargins(0, 0, 0, 0);
  stripRow_->setSpacing(8);
  stripScroll->setWidget(stripContent);
  strip_->hide();
  column->addWidget(strip_);

  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  attach_ = iconButton(kAttachIcon, QStringLiteral("Attach"), this);
  edit_ = new ChatDraftEdit(this);
  emojiButton_ = iconButton(kEmojiIcon, QStringLiteral("Emoji"), this);
  send_ = iconButton(kSendIcon, QStringLiteral("Send"), this);
  row->addWidget(attach_, 0, Qt::AlignBottom);
  row->addWidget(edit_, 1);
  row->addWidget(emojiButton_, 0, Qt::AlignBottom);
  row->addWidget(send_, 0, Qt::AlignBottom);
  column->addLayout(row);

  // The emoji panel (two grids of buttons) is made when it is first opened: most composers never open it,
  // and making it costs more than the rest of the composer.
  column_ = column;

  connect(attach_, &QToolButton::clicked, this, [this] {
    hideEmojiPanel();
    pickAttachments();
  });
  connect(emojiButton_, &QToolButton::clicked, this, &ChatField::toggleEmojiPanel);
  connect(send_, &QToolButton::clicked, this, [this] { submit(); });
  // Each edit can change both the number of wrapped lines and whether the send button shows.
  connect(edit_->document(), &QTextDocument::contentsChanged, this, [this] {
    fitEditorHeight();
    updateState();
  });
  // Focus and resize events of the editor are watched from here, see eventFilter.
  edit_->installEventFilter(this);
  fitEditorHeight();
  updateState();
}

ChatField::~ChatField() { removeTempFiles(); }

QString ChatField::draftText() const {
  // The raw text keeps non-breaking spaces, which toPlainText would turn into plain ones, but it
  // marks breaks with Unicode separators. Both kinds become "\n".
  QString text = edit_->document()->toRawText();
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n')).replace(QChar::LineSeparator, QLatin1Char('\n'));
  return text;
}

bool ChatField::hasSendableContent() const { return !draftText().trimmed().isEmpty() || !attachments_.isEmpty(); }

void ChatField::focusComposer() { edit_->setFocus(Qt::OtherFocusReason); }

void ChatField::clearComposer() {
  edit_->clear();
  emojiVisible_ = false;
  if (emojiPanel_) emojiPanel_->hide();
  edit_->setReadOnly(false);
  attachments_.clear();
  // Deleting the files is possible here because a send clears the composer only after it has
  // finished; a failed send keeps them for another try.
  removeTempFiles();
  rebuildStrip();
  updateState();
}

// Sends the trimmed draft with the attachments. An empty message or a send already under way
// returns at once. The composer is cleared only when the host answers true, so a false answer, a
// missing send action or a caught exception leaves everything in place for a retry.
QCoro::Task<> ChatField::submit() {
  const QString text = draftText().trimmed();
  if ((text.isEmpty() && attachments_.isEmpty()) || sending_) co_return;
  hideEmojiPanel();
  // Set before the first wait, so a second Enter or click finds the flag and does nothing.
  sending_ = true;
  updateState();
  QPointer<ChatField> self(this);
  bool sent = false;
  try {
    if (options_.onSend) sent = co_await options_.onSend(text, attachments_);
  } catch (const std::exception& error) {
    logWarning(QStringLiteral("[ChatField] send failed"), {.error = QString::fromUtf8(error.what()), .showStack = false});
  }
  // The host may have closed the composer during the send; no member may be touched after that.
  if (!self) co_return;
  sending_ = false;
  if (sent) clearComposer();
  updateState();
}

// Adds as many of the files as fit. Accepted files are held in a local list and committed
// together, so the free count is lowered by hand: with 2 slots and 4 good files, two are added and
// the third meets the limit message. A refused file uses no slot and does not stop the rest.
QCoro::Task<bool> ChatField::addAttachmentsFromPaths(QStringList paths) {
  int free = freeSlots();
  if (free < 1) {
    Toast::error(attachmentLimitMessage(options_.rules.maxAttachments));
    co_return false;
  }
  QList<ChatAttachmentModel> collected;
  for (const QString& raw : paths) {
    if (free < 1) {
      Toast::error(attachmentLimitMessage(options_.rules.maxAttachments));
      break;
    }
    const QString path = raw.trimmed();
    const QFileInfo info(path);
    if (!info.isFile()) {
      Toast::error(attachmentAccessMessage(info.fileName()));
      continue;
    }
    if (auto attachment = attachmentFromPath(path, info.fileName())) {
      collected << *attachment;
      --free;
    }
  }
  co_return commitAttachments(collected);
}

QCoro::Task<> ChatField::handleDroppedFiles(QList<QUrl> urls) {
  if (sending_ || dropping_) co_return;
  dropping_ = true;
  hideEmojiPanel();
  int free = freeSlots();
  if (free < 1) {
    Toast::error(attachmentLimitMessage(options_.rules.maxAttachments));
    dropping_ = false;
    co_return;
  }
  QList<ChatAttachmentModel> collected;
  for (const QUrl& url : urls) {
    if (free < 1) {
      Toast::error(attachmentLimitMessage(options_.rules.maxAttachments));
      break;
    }
    // An address that is not a local file gives an empty path here, so it is reported under the
    // name "file". Folders are skipped without a message.
    const QFileInfo info(url.toLocalFile().trimmed());
    if (info.isDir()) continue;
    const QString name = info.fileName().isEmpty() ? QStringLiteral("file") : info.fileName();
    if (!url.isLocalFile() || !info.isFile()) {
      Toast::error(attachmentAccessMessage(name));
      continue;
    }
    if (auto attachment = attachmentFromPath(info.filePath(), name)) {
      collected << *attachment;
      --free;
    }
  }
  commitAttachments(collected);
  dropping_ = false;
}

// The shared gate for files from every source: type first, then size. It reports a refusal itself,
// so callers only need to skip an empty result. It does not check the number of attachments, which
// stays with the caller.
std::optional<ChatAttachmentModel> ChatField::attachmentFromPath(const QString& path, const QString& name,
                                                                 std::optional<qint64> knownSize) {
  const QString mime = attachmentMimeType(path, name);
  if (options_.rules.filter && !options_.rules.filter(name, mime)) {
    Toast::error(attachmentFormatMessage(name));
    return std::nullopt;
  }
  if (const auto limit = options_.rules.maxFileBytes) {
    // The size on disk decides before anything is read into memory.
    const qint64 size = knownSize.value_or(0) >= 1 ? *knownSize : QFileInfo(path).size();
    if (size > *limit) {
      Toast::error(attachmentSizeMessage(name, *limit));
      return std::nullopt;
    }
  }
  return ChatAttachmentModel{path, name, mime};
}

// Adds a checked batch and emits the signal once for the whole of it; an empty batch changes
// nothing and answers false. Callers must have checked the free slots already.
bool ChatField::commitAttachments(const QList<ChatAttachmentModel>& list) {
  if (list.isEmpty()) return false;
  attachments_ << list;
  rebuildStrip();
  updateState();
  Q_EMIT attachmentsChanged();
  return true;
}

QCoro::Task<bool> ChatField::addImageBytes(QByteArray bytes) {
  if (bytes.isEmpty()) co_return false;
  if (freeSlots() < 1) {
    Toast::error(attachmentLimitMessage(options_.rules.maxAttachments));
    co_return false;
  }
  // Refused without a message, so that a paste can go on to its next source.
  if (!looksLikeImageBytes(bytes)) co_return false;
  const QString name = QStringLiteral("pasted_image.") + extensionForImageMime(sniffImageMime(bytes));
  const std::optional<QString> path = writeTempBytes(bytes, name);
  if (!path) {
    Toast::error(attachmentAccessMessage(name));
    co_return false;
  }
  // The rules may still refuse the image. The temporary file is then deleted and forgotten at
  // once, as no attachment would refer to it.
  if (auto attachment = attachmentFromPath(*path, name, bytes.size())) co_return commitAttachments({*attachment});
  QFile::remove(*path);
  tempFiles_.removeAll(*path);
  co_return false;
}

std::optional<QString> ChatField::writeTempBytes(const QByteArray& bytes, const QString& name) {
  if (bytes.isEmpty()) return std::nullopt;
  // Named by the time, and the next free number when two pastes (here or in another window) share a
  // millisecond: the file is only ever created new, never another one's.
  const qint64 stamp = epochNowMs() * 1000;
  const QString cleanName = cleanTempFileName(name);
  const QDir folder(QDir::tempPath());
  for (int taken = 0; taken < 1000; ++taken) {
    const QString path = folder.filePath(QStringLiteral("attach_%1_%2").arg(stamp + taken).arg(cleanName));
    QFile file(path);
    // NewOnly makes the open fail when the name is taken. Only that case is worth another number;
    // a failure for another reason, such as a folder that cannot be written, ends the attempt.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      if (file.exists()) continue;
      return std::nullopt;
    }
    // Flushing brings a write error out now, for instance on a full disk, so a partial file is
    // removed rather than attached.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
      file.remove();
      return std::nullopt;
    }
    // Recording the path makes the composer the file's owner; only recorded paths are ever deleted
    // from disk.
    tempFiles_ << path;
    return path;
  }
  return std::nullopt;
}

void ChatField::removeTempFiles() {
  for (const QString& path : std::as_const(tempFiles_)) QFile::remove(path);
  tempFiles_.clear();
}

void ChatField::removeAttachment(int index) {
  if (index < 0 || index >= attachments_.size() || sending_) return;
  const QString path = attachments_.takeAt(index).path;
  // A file the user picked is not in the list of temporary files, so it leaves the composer but
  // stays on disk.
  if (tempFiles_.removeAll(path) > 0) QFile::remove(path);
  rebuildStrip();
  updateState();
  Q_EMIT attachmentsChanged();
}

void ChatField::dropDelivered(const QList<ChatAttachmentModel>& delivered, bool textDelivered) {
  if (textDelivered) edit_->clear();
  for (const ChatAttachmentModel& gone : delivered) {
    for (int i = 0; i < attachments_.size(); ++i) {
      // Path and name must both match, and the search stops at the first hit. A file attached
      // twice but delivered once therefore keeps its second entry.
      if (attachments_[i].path != gone.path || attachments_[i].name != gone.name) continue;
      const QString path = attachments_.takeAt(i).path;
      if (tempFiles_.removeAll(path) > 0) QFile::remove(path);
      break;
    }
  }
  rebuildStrip();
  updateState();
  Q_EMIT attachmentsChanged();
}

QCoro::Task<> ChatField::pasteClipboard() { co_await paste(QApplication::clipboard()->mimeData()); }

// Turns a paste into attachments where it can, else into text. The source is read into a snapshot
// before the first wait, so the pointer need not stay valid afterwards. A paste during another
// paste or a send is ignored.
QCoro::Task<> ChatField::paste(const QMimeData* source) {
  if (pasting_ || sending_) co_return;
  pasting_ = true;
  // Read at once: the clipboard may change while an image downloads.
  const ClipboardSnapshot clip = ClipboardSnapshot::read(source);
  QPointer<ChatField> self(this);
  // A message copied inside the program whose files the clipboard did not take: its marker brings them back.
  if (const auto copy = MessageClipboard::pendingForMarker(clip.text)) {
    const bool added = co_await addAttachmentsFromPaths(copy->files);
    if (!self) co_return;
    pasting_ = false;
    // The caption goes in only when at least one file was added. Either way the marker itself
    // never reaches the draft as text.
    if (added && !copy->caption.trimmed().isEmpty()) insertText(copy->caption.trimmed());
    co_return;
  }
  const bool hasText = !clip.text.isEmpty();
  // A failure is reported only when there is no text, since text on the clipboard can go in
  // instead.
  const bool added = co_await pasteAttachments(clip, !hasText);
  if (!self) co_return;
  pasting_ = false;
  if (!added && hasText && !MessageClipboard::shouldIgnoreClipboardText(clip.text)) insertText(clip.text);
}

// Tries the sources in order: local files, image bytes, the first image in the HTML, then a lone
// address. The first that adds something ends the search, so one copied picture offered in several
// forms is attached once. The snapshot is a reference to the caller's, which stays alive because
// the caller waits for this result.
QCoro::Task<bool> ChatField::pasteAttachments(const ClipboardSnapshot& clip, bool reportFailure) {
  QPointer<ChatField> self(this);
  if (!clip.localFiles.isEmpty() && co_await addAttachmentsFromPaths(clip.localFiles)) {
    if (!self) co_return false;
    if (const auto caption = MessageClipboard::captionForFiles(clip.localFiles)) insertText(caption->trimmed());
    co_return true;
  }
  if (!clip.imageBytes.isEmpty() && co_await addImageBytes(clip.imageBytes)) co_return true;
  if (clip.hasHtmlImage()) {
    if (const auto url = firstImageUrl(clip.html)) {
      std::optional<QByteArray> bytes = decodeDataImageUrl(*url);
      // A "data:" URL that failed to decode holds nothing to download, so only other addresses are
      // fetched.
      if (!bytes && !url->startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) bytes = co_await fetchImage(*url);
      if (!self) co_return false;
      if (bytes && !bytes->isEmpty() && co_await addImageBytes(*bytes)) co_return true;
    }
  }
  for (const QString& url : clip.imageUrls) {
    const std::optional<QByteArray> bytes = co_await fetchImage(url);
    if (!self) co_return false;
    if (bytes && !bytes->isEmpty() && co_await addImageBytes(*bytes)) co_return true;
  }
  if (reportFailure && clip.hasAttachableContent())
    Toast::error(translate(QStringLiteral("Could not paste the image. Try Attach instead.")));
  co_return false;
}

QCoro::Task<std::optional<QByteArray>> ChatField::fetchImage(const QString& url) {
  const QUrl parsed(url.trimmed());
  // Pasted addresses are fetched over https only: a plain-http image would travel unprotected.
  if (parsed.scheme() != QLatin1String("https")) co_return std::nullopt;
  const qint64 cap = options_.rules.maxFileBytes.value_or(kPastedImageMaxBytes);
  // The host's own fetcher, when given, gets the same cap and is also reached only for https.
  if (options_.fetchImage) co_return co_await options_.fetchImage(parsed, cap);
  co_return co_await defaultFetch(parsed, cap);
}

QCoro::Task<std::optional<QByteArray>> ChatField::defaultFetch(QUrl url, qint64 maxBytes) {
  // Made on the first download and kept for later ones; as a child it goes with the composer.
  if (!network_) network_ = new QNetworkAccessManager(this);
  QNetworkRequest request(url);
  request.setRawHeader("Accept", "image/avif,image/webp,image/apng,image/*,*/*;q=0.8");
  request.setTransferTimeout(kPasteFetchTimeoutMs);
  QNetworkReply* reply = network_->get(request);
  bool tooLarge = false;
  connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes, &tooLarge](qint64 received, qint64 total) {
    // The total is -1 while the server gives no length, so the bytes received are checked as well.
    // Aborting finishes the reply, which wakes the wait below.
    if (received > maxBytes || total > maxBytes) {
      tooLarge = true;
      reply->abort();
    }
  });
  co_await reply;
  reply->deleteLater();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (tooLarge || reply->error() != QNetworkReply::NoError || status != 200) co_return std::nullopt;
  const QByteArray body = reply->readAll();
  // A server may answer 200 with a web page instead of a picture, so the content is tested too.
  if (body.isEmpty() || body.size() > maxBytes || !looksLikeImageBytes(body)) co_return std::nullopt;
  co_return body;
}

QCoro::Task<> ChatField::pickAttachments() {
  if (sending_) co_return;
  if (freeSlots() < 1) {
    Toast::error(attachmentLimitMessage(options_.rules.maxAttachments));
    co_return;
  }
  QStringList patterns;
  for (const QString& extension : options_.rules.pickerExtensions) {
    // Case and dots are dropped before comparing, so ".PNG" and "png" give a single "*.png".
    const QString clean = extension.toLower().remove(QLatin1Char('.'));
    if (!clean.isEmpty() && !patterns.contains(QStringLiteral("*.") + clean)) patterns << QStringLiteral("*.") + clean;
  }
  // Deleted here, not on close: the awaited signal arrives on a later turn of the event loop, and a dialog
  // deleted before then would take the choice with it.
  QPointer<QFileDialog> dialog = new QFileDialog(this, translate(QStringLiteral("Select attachments")), QDir::homePath());
  dialog->setFileMode(QFileDialog::ExistingFiles);
  if (!patterns.isEmpty()) dialog->setNameFilter(patterns.join(QLatin1Char(' ')));
  dialog->open();
  QPointer<ChatField> self(this);
  const int result = co_await qCoro(dialog.data(), &QDialog::finished);
  // Closing the composer deletes the dialog too, as its child, so both are tested before the
  // choice is read.
  if (!self || !dialog) co_return;
  const QStringList picked = dialog->selectedFiles();
  dialog->deleteLater();
  if (result != QDialog::Accepted) co_return;
  // The slots are counted again inside, since attachments may have changed while the dialog was
  // open.
  co_await addAttachmentsFromPaths(picked);
}

void ChatField::insertText(const QString& text) {
  QTextCursor cursor = edit_->textCursor();
  cursor.insertText(text);
  // textCursor() gives a copy, so the moved cursor has to be set back. Inserting through a cursor
  // also works while the editor is read-only, which emoji picks depend on.
  edit_->setTextCursor(cursor);
}

// Switches between the keyboard and the emoji panel. The panel is built once and then only shown
// or hidden, and it stays open after a pick so that several emoji can follow.
void ChatField::toggleEmojiPanel() {
  if (sending_) return;
  if (emojiVisible_) {
    hideEmojiPanel();
    focusComposer();
    return;
  }
  emojiVisible_ = true;
  if (!emojiPanel_) {
    emojiPanel_ = new ChatEmojiPanel([this](const QString& emoji) { insertText(emoji); }, 280, this);
    column_->addWidget(emojiPanel_);
  }
  emojiPanel_->show();
  // Typing is off while the panel is open; hideEmojiPanel, which a click in the editor calls,
  // turns it back on.
  edit_->setReadOnly(true);
  emojiButton_->setIcon(icons::icon(kKeyboardIcon, QColor(0x7A, 0x81, 0x94)));
  emojiButton_->setToolTip(translate(QStringLiteral("Keyboard")));
  if (!edit_->hasFocus()) focusComposer();
  updateState();
}

void ChatField::hideEmojiPanel() {
  // Returning early when the panel is closed lets every caller use this without asking first.
  if (!emojiVisible_) return;
  emojiVisible_ = false;
  if (emojiPanel_) emojiPanel_->hide();
  edit_->setReadOnly(false);
  emojiButton_->setIcon(icons::icon(kEmojiIcon, QColor(0x7A, 0x81, 0x94)));
  emojiButton_->setToolTip(translate(QStringLiteral("Emoji")));
  updateState();
}

void ChatField::updateState() {
  // The draft is not trimmed here, so blanks alone show the send button although submit would
  // refuse them.
  active_ = edit_->hasFocus() || !draftText().isEmpty() || emojiVisible_ || !attachments_.isEmpty();
  send_->setVisible(active_);
  send_->setEnabled(!sending_);
  attach_->setEnabled(!sending_);
  emojiButton_->setEnabled(!sending_);
}

void ChatField::rebuildStrip() {
  while (QLayoutItem* item = stripRow_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (int i = 0; i < attachments_.size(); ++i) {
    auto* tile = new ComposerAttachmentTile(attachments_[i], sending_);
    // Each tile carries its position in the list, so the strip must be rebuilt after every
    // insertion or removal, or a tile would remove the wrong file.
    connect(tile, &ComposerAttachmentTile::removeRequested, this, [this, i] { removeAttachment(i); });
    stripRow_->addWidget(tile);
  }
  // The add tile disappears once the list is full; with a limit of 5 it shows for up to 4
  // attachments.
  if (attachments_.size() < options_.rules.maxAttachments) {
    auto* more = new ComposerAddMoreTile(sending_);
    connect(more, &ComposerAddMoreTile::clicked, this, [this] { pickAttachments(); });
    stripRow_->addWidget(more);
  }
  stripRow_->addStretch(1);
  strip_->setVisible(!attachments_.isEmpty());
}

// Sets the editor's height to its wrapped line count, held between 1 and the maximum, plus frame
// and margins. An empty draft thus still shows one line.
void ChatField::fitEditorHeight() {
  const QFontMetrics metrics(edit_->font());
  const int frame = 2 * edit_->frameWidth() + int(edit_->document()->documentMargin() * 2);
  const int lines = std::clamp(int(edit_->document()->size().height() / metrics.lineSpacing() + 0.5), 1,
                               kMaxVisibleLines);
  edit_->setFixedHeight(lines * metrics.lineSpacing() + frame);
}

void ChatField::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls() && !sending_) event->acceptProposedAction();
}

void ChatField::dropEvent(QDropEvent* event) {
  event->acceptProposedAction();
  // The URLs are passed by value, so the coroutine does not depend on the event after this handler
  // returns.
  handleDroppedFiles(event->mimeData()->urls());
}

bool ChatField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) updateState();
  // A new width wraps the text differently without changing the document, so contentsChanged alone
  // would miss it.
  if (watched == edit_ && event->type() == QEvent::Resize) fitEditorHeight();
  return QWidget::eventFilter(watched, event);
}

}  // namespace tolvane
