#include "varrow/transports/sip_stream_framer.h"

#include <QList>

#include <algorithm>

namespace varrow {

std::vector<QByteArray> SipStreamFramer::push(const QByteArray& bytes) {
  std::vector<QByteArray> messages;
  if (error_) return messages;
  const qsizetype skipped = std::min(skipping_, bytes.size());
  skipping_ -= skipped;
  buffer_.append(QByteArrayView(bytes).sliced(skipped));
  // Where the message being framed starts; the buffer before it is dropped once, at the end, so that a read
  // holding many messages does not move the rest of the buffer for each.
  qsizetype at = 0;
  while (!error_) {
    if (!total_) {
      while (at + 1 < buffer_.size() && buffer_[at] == '\r' && buffer_[at + 1] == '\n') at += 2;
      searched_ = std::max(searched_, at);
      total_ = frameAt(at);
      if (!total_) break;
    }
    const qsizetype total = *total_;
    if (total > kMaxSipMessageBytes) {
      refused_.push_back(total);
      const qsizetype held = std::min(total, buffer_.size() - at);
      skipping_ = total - held;
      at += held;
      total_.reset();
      continue;
    }
    if (buffer_.size() - at < total) break;
    messages.push_back(buffer_.sliced(at, total));
    at += total;
    total_.reset();
  }
  if (error_) {
    buffer_.clear();
    return messages;
  }
  buffer_.remove(0, at);
  searched_ -= at;
  return messages;
}

std::optional<qsizetype> SipStreamFramer::frameAt(qsizetype at) {
  const qsizetype headEnd = buffer_.indexOf("\r\n\r\n", searched_);
  if (headEnd < 0) {
    if (buffer_.size() - at > kMaxHeaderBytes) error_ = QStringLiteral("SIP message header exceeds %1 bytes").arg(kMaxHeaderBytes);
    // The end may begin in the last three bytes.
    searched_ = std::max(at, buffer_.size() - 3);
    return std::nullopt;
  }
  if (headEnd - at > kMaxHeaderBytes) {
    error_ = QStringLiteral("SIP message header exceeds %1 bytes").arg(kMaxHeaderBytes);
    return std::nullopt;
  }
  const std::optional<qsizetype> length = contentLength(buffer_.sliced(at, headEnd - at));
  if (!length) return std::nullopt;
  return headEnd - at + 4 + *length;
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
