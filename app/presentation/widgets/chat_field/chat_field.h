#pragma once

// The one message composer of the team chat room, the SMS conversation and the contact page: a draft field,
// the attachments waiting to go with it, an emoji panel, Attach, paste of files and images from the clipboard,
// dropped files, and the send button. The host gives the attachment rules and the send action; the composer
// keeps the draft and the attachments until the send action reports success.
//
// Over-long words wrap through the text layout (anywhere, at grapheme boundaries), so the draft never holds
// marks of the composer's own and is sent as typed.

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTextEdit>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

#include "models/chat_attachment_model.h"
#include "presentation/widgets/chat_field/chat_attachment_rules.h"

class QHBoxLayout;
class QVBoxLayout;
class QMimeData;
class QNetworkAccessManager;
class QToolButton;

namespace tolvane {

class ChatField;
class ChatEmojiPanel;

struct ChatFieldOptions {
  ChatAttachmentRules rules;
  // Sends the trimmed draft and the attachments; true when the message went. The host reports its own
  // failures; the composer keeps the draft and the attachments unless this answers true.
  std::function<QCoro::Task<bool>(QString text, QList<ChatAttachmentModel> attachments)> onSend;
  // Fetches an image pasted by address (tests replace it); the default takes https only, caps the size and
  // gives up after 20 seconds.
  std::function<QCoro::Task<std::optional<QByteArray>>(QUrl url, qint64 maxBytes)> fetchImage;
};

// The draft field: Enter sends, Shift+Enter breaks the line, and every paste goes to the composer.
class ChatDraftEdit : public QTextEdit {
  Q_OBJECT
 public:
  explicit ChatDraftEdit(ChatField* owner);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  ChatField* owner_;
};

class ChatField : public QWidget {
  Q_OBJECT
 public:
  explicit ChatField(ChatFieldOptions options, QWidget* parent = nullptr);
  ~ChatField() override;

  // The draft as the user typed it (line breaks as "\n").
  QString draftText() const;
  const QList<ChatAttachmentModel>& attachments() const { return attachments_; }
  bool isSending() const { return sending_; }
  bool isPasting() const { return pasting_; }
  bool isActive() const { return active_; }
  bool emojiVisible() const { return emojiVisible_; }
  bool hasSendableContent() const;
  ChatDraftEdit* editor() const { return edit_; }
  QToolButton* sendButton() const { return send_; }
  QToolButton* emojiButton() const { return emojiButton_; }
  // None until the panel is first opened.
  ChatEmojiPanel* emojiPanel() const { return emojiPanel_; }

  void focusComposer();
  // Empties the draft and the attachments and closes the emoji panel; files the composer made go too.
  void clearComposer();
  QCoro::Task<> submit();

  // Local files, each checked against the rules; true when at least one was added.
  QCoro::Task<bool> addAttachmentsFromPaths(QStringList paths);
  // Dropped items (local file URLs); folders are skipped.
  QCoro::Task<> handleDroppedFiles(QList<QUrl> urls);
  // An image held in memory, written to a temporary file the composer removes after send or clear.
  QCoro::Task<bool> addImageBytes(QByteArray bytes);
  void removeAttachment(int index);
  // A send that stopped part-way: what it delivered leaves the composer (the text too when it went), so
  // sending again sends only the rest.
  void dropDelivered(const QList<ChatAttachmentModel>& delivered, bool textDelivered);

  // The clipboard (or a dropped-in text) paste: files, an image, an image in HTML or an image address become
  // attachments; otherwise the text goes in at the cursor.
  QCoro::Task<> paste(const QMimeData* source);
  QCoro::Task<> pasteClipboard();
  // Replaces the selection with `text` and leaves the cursor after it.
  void insertText(const QString& text);

  void toggleEmojiPanel();
  void hideEmojiPanel();

 Q_SIGNALS:
  void attachmentsChanged();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct ClipboardSnapshot;
  QCoro::Task<bool> pasteAttachments(const ClipboardSnapshot& clip, bool reportFailure);
  QCoro::Task<std::optional<QByteArray>> fetchImage(const QString& url);
  QCoro::Task<std::optional<QByteArray>> defaultFetch(QUrl url, qint64 maxBytes);
  QCoro::Task<> pickAttachments();
  std::optional<ChatAttachmentModel> attachmentFromPath(const QString& path, const QString& name,
                                                        std::optional<qint64> knownSize = {});
  bool commitAttachments(const QList<ChatAttachmentModel>& list);
  std::optional<QString> writeTempBytes(const QByteArray& bytes, const QString& name);
  void removeTempFiles();
  void updateState();
  void rebuildStrip();
  void fitEditorHeight();
  int freeSlots() const { return options_.rules.maxAttachments - int(attachments_.size()); }

  ChatFieldOptions options_;
  ChatDraftEdit* edit_ = nullptr;
  QToolButton* attach_ = nullptr;
  QToolButton* emojiButton_ = nullptr;
  QToolButton* send_ = nullptr;
  QWidget* strip_ = nullptr;
  QHBoxLayout* stripRow_ = nullptr;
  ChatEmojiPanel* emojiPanel_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QNetworkAccessManager* network_ = nullptr;
  QList<ChatAttachmentModel> attachments_;
  QStringList tempFiles_;
  bool active_ = false;
  bool emojiVisible_ = false;
  bool sending_ = false;
  bool pasting_ = false;
  bool dropping_ = false;
};

}  // namespace tolvane
