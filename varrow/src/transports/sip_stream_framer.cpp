#include "varrow/transports/sip_stream_framer.h"

#include <QList>

namespace varrow {

std::vector<QByteArray> SipStreamFramer::push(const QByteArray& bytes) {
  std::vector<QByteArray> messages;
  if (error_) return messages;
  buffer_.append(bytes);
  for (;;) {
    qsizetype start = 0;
    while (start + 1 < buffer_.size() && buffer_[start] == '\r' && buffer_[start + 1] == '\n') start += 2;
    if (start > 0) buffer_.remove(0, start);

    const qsizetype headEnd = buffer_.indexOf("\r\n\r\n");
    if (headEnd < 0) {
      if (buffer_.size() > kMaxHeaderBytes) error_ = QStringLiteral("SIP message header exceeds %1 bytes").arg(kMaxHeaderBytes);
      break;
    }
    if (headEnd > kMaxHeaderBytes) {
      error_ = QStringLiteral("SIP message header exceeds %1 bytes").arg(kMaxHeaderBytes);
      break;
    }
    const std::optional<qsizetype> length = contentLength(buffer_.left(headEnd));
    if (!length) break;
    const qsizetype total = headEnd + 4 + *length;
    if (buffer_.size() < total) break;
    messages.push_back(buffer_.left(total));
    buffer_.remove(0, total);
  }
  if (error_) buffer_.clear();
  return messages;
}

std::optional<qsizetype> SipStreamFramer::contentLength(const QByteArray& head) {
  std::optional<qsizetype> found;
  const QList<QByteArray> lines = head.split('\n');
  // The first line is the start line; folded continuation lines start with white space and name nothing.
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray& line = lines[i];
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) continue;
    const QByteArray name = line.left(colon).trimmed().toLower();
    if (name != "content-length" && name != "l") continue;
    const QByteArray value = line.mid(colon + 1).trimmed();
    bool ok = !value.isEmpty();
    for (char c : value) ok = ok && c >= '0' && c <= '9';
    const qlonglong number = ok ? value.toLongLong(&ok) : -1;
    if (!ok || number > kMaxBodyBytes) {
      error_ = QStringLiteral("unusable Content-Length: ") + QString::fromLatin1(value.left(40));
      return std::nullopt;
    }
    if (found && *found != number) {
      error_ = QStringLiteral("conflicting Content-Length headers");
      return std::nullopt;
    }
    found = static_cast<qsizetype>(number);
  }
  return found.value_or(0);
}

}  // namespace varrow
