#pragma once

// Cuts a byte stream into SIP messages by their Content-Length. A read may hold part of a message or several;
// blank lines between messages (keep-alives) are skipped. Sizes are bounded, so a peer that never ends its
// header or announces a huge body cannot make the buffer grow without limit.

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace varrow {

class SipStreamFramer {
 public:
  static constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
  static constexpr qsizetype kMaxBodyBytes = 4 * 1024 * 1024;

  // Appends `bytes` and returns every message now complete, in order. After an error the stream cannot be
  // framed any more: `error` is set and nothing further is returned.
  std::vector<QByteArray> push(const QByteArray& bytes);
  const std::optional<QString>& error() const { return error_; }

 private:
  // The announced body length of the header block `head`, 0 when none is announced, or no value when the
  // announcement is unusable (sets error_).
  std::optional<qsizetype> contentLength(const QByteArray& head);

  QByteArray buffer_;
  std::optional<QString> error_;
};

}  // namespace varrow
