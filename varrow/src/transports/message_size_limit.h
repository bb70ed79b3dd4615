#pragma once

// How large a received SIP message may be. A larger one is refused before anything parses it, whichever
// socket brought it, and the connection stays up: parsing costs time and memory in proportion to the
// message, and no message this stack deals with comes near the limit.

#include <QStringView>
#include <QtGlobal>

namespace varrow {

constexpr qsizetype kMaxSipMessageBytes = 256 * 1024;

// Past this a WebSocket connection is dropped instead: the socket holds a whole message in memory before
// it hands it over, so only closing the connection bounds what a peer can make it hold.
constexpr qsizetype kMaxBufferedMessageBytes = 4 * 1024 * 1024;

// The size of `text` in UTF-8.
qsizetype utf8Size(QStringView text);

// Logs that a received message of `bytes` bytes was refused for its size.
void logRefusedMessage(qsizetype bytes);

}  // namespace varrow
