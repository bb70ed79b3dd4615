#pragma once

// Chat over the data channel: text streams (a header, chunks of UTF-8 and a trailer, each its own data packet)
// and the older single chat packets. Building a stream splits the text into chunks that fit one packet;
// reading collects the chunks of each stream until its trailer and hands over the whole text.

#include "services/meetings/protocol/livekit_models.pb.h"
#include "services/meetings/room_chat.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <optional>

namespace tolvane {

// The packets of one text stream, in sending order.
QVector<livekit::DataPacket> textStreamPackets(const QString& text, const QString& topic, const QString& streamId,
                                               qint64 timestampMs);

struct ReceivedText {
  QString streamId;
  QString topic;
  QString senderIdentity;
  QString text;
};

class TextStreamReader {
 public:
  // Takes one received packet; the whole text once a stream's last packet is in. Packets of other kinds, and
  // streams this client cannot read (compressed, encrypted, too large), give nothing.
  std::optional<ReceivedText> feed(const livekit::DataPacket& packet);
  int openStreams() const { return int(open_.size()); }

 private:
  struct Open {
    ReceivedText text;
    QByteArray bytes;
  };
  QHash<QString, Open> open_;
};

// The message of an older chat packet: nothing when the packet is not chat, is blank, or asks to be ignored
// because the same message also came as a text stream.
std::optional<QString> legacyChatMessage(const livekit::DataPacket& packet);

}  // namespace tolvane
