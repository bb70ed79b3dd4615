#pragma once

// What the message composer accepts as an attachment, and the pure steps it uses on the way: the host's
// limits, the multimedia-message type list, the MIME lookup, the refusal texts, and the tests on pasted image
// bytes and copied HTML.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tolvane {

// Decided by the screen that shows the composer.
struct ChatAttachmentRules {
  int maxAttachments = 5;
  std::optional<qint64> maxFileBytes;
  // (file name, MIME type) -> accepted; empty accepts every type.
  std::function<bool(const QString& name, const QString& mimeType)> filter;
  // Offered by the Attach picker; empty offers any file.
  QStringList pickerExtensions;
};

inline constexpr qint64 kMmsMaxFileBytes = 5'242'880;
// Pasted images fetched from the web are capped even where the host sets no file limit (the team chat).
inline constexpr qint64 kPastedImageMaxBytes = kMmsMaxFileBytes;

ChatAttachmentRules teamChatAttachmentRules();
ChatAttachmentRules smsAttachmentRules();

// True when the MIME type (case and outer blanks ignored) or the name's extension is one a multimedia
// message may carry.
bool isSupportedMmsAttachment(const QString& mimeType, const QString& name);
const QStringList& mmsExtensions();

// The type by content and extension of the file at `path`, else by the extension of `name`, else
// "application/octet-stream". Where the platform's database names a type differently from the multimedia
// list (an alias, or another spelling), the list's name is given, since that is what the backend checks.
QString attachmentMimeType(const QString& path, const QString& name);

QString attachmentLimitMessage(int maxAttachments);
QString attachmentAccessMessage(const QString& name);
QString attachmentFormatMessage(const QString& name);
QString attachmentSizeMessage(const QString& name, qint64 maxBytes);

// The leading bytes of a common image format, or a type sniffed as image/*.
bool looksLikeImageBytes(const QByteArray& bytes);
// The MIME type sniffed from the first bytes, "image/png" when nothing is recognised.
QString sniffImageMime(const QByteArray& bytes);
QString extensionForImageMime(const QString& mimeType);

// The source of the first <img> in copied HTML, with the common entities decoded.
std::optional<QString> firstImageUrl(const QString& html);
// The bytes of a "data:image/...;base64," URL; none for any other text or bad Base64.
std::optional<QByteArray> decodeDataImageUrl(const QString& url);

// A file name with the characters that no file system takes replaced by "_".
QString cleanTempFileName(const QString& name);

}  // namespace tolvane
