#pragma once

// Cuts a byte stream into SIP messages by their Content-Length. A read may hold part of a message or several;
// blank lines between messages (keep-alives) are skipped. Sizes are bounded, so a peer that never ends its
// header or announces a huge body cannot make the buffer grow without limit. A message larger than the
// stack takes is passed over as it streams by, never held, and the messages after it are framed as usual.

#include "varrow/transports/message_size_limit.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace varrow {

class SipStreamFramer {
 public:
  // A header that does not end within this many bytes leaves nothing to frame by.
  static constexpr qsizetype kMaxHeaderBytes = kMaxSipMessageBytes;
  static constexpr qsizetype kMaxBodyBytes = 4 * 1024 * 1024;

  // Appends `bytes` and returns every message now complete, in order. After an error the stream cannot be
  // framed any more: `error` is set and nothing further is returned.
  std::vector<QByteArray> push(const QByteArray& bytes);
  const std::optional<QString>& error() const { return error_; }
  // The sizes of the messages passed over for being larger than kMaxSipMessageBytes since the last call.
  std::vector<qsizetype> takeRefused() { return std::exchange(refused_, {}); }

 private:
  // The whole length of the message that starts at `at` once its header is complete, or no value (sets
  // error_ when it never can be).
  std::optional<qsizetype> frameAt(qsizetype at);
  // The announced body length of the header block `head`, 0 when none is announced, or no value when the
  // announcement is unusable (sets error_).
  std::optional<qsizetype> contentLength(const QByteArray& head);

  QByteArray buffer_;
  std::optional<QString> error_;
  std::vector<qsizetype> refused_;
  // The length of the message at the start of the buffer, once its header is read: a body that comes in
  // many reads does not have its header read again for each.
  std::optional<qsizetype> total_;
  // How far the buffer holds no header end, so that a header that comes in many reads is searched once.
  qsizetype searched_ = 0;
  // What is still to come of a message being passed over.
  qsizetype skipping_ = 0;
};

}  // namespace varrow
