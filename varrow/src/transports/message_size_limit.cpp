#include "varrow/transports/message_size_limit.h"

#include "varrow/core/logger.h"

namespace varrow {

qsizetype utf8Size(QStringView text) {
  qsizetype bytes = 0;
  for (QChar c : text) {
    const char16_t unit = c.unicode();
    // Each half of a surrogate pair stands for two of the pair's four bytes.
    bytes += unit < 0x80 ? 1 : unit < 0x800 || QChar::isSurrogate(unit) ? 2 : 3;
  }
  return bytes;
}

void logRefusedMessage(qsizetype bytes) {
  logger().w(QStringLiteral("received message of %1 bytes refused: larger than %2 bytes")
                 .arg(bytes)
                 .arg(kMaxSipMessageBytes));
}

}  // namespace varrow
