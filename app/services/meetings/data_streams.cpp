/*
 * Turns chat text into data packets and received packets back into text. A text goes out as a
 * header, numbered chunks and a trailer that share one stream id. The reader keeps an entry per
 * stream id from the header on, appends chunks to it and removes it when the trailer delivers the
 * text or the size limit is passed. Older chat packets hold their whole message, so they are read
 * without any such state.
 */
#include "services/meetings/data_streams.h"

#include "core/utils/app_logger.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tolvane {

namespace {

// Bytes of text per chunk: keeps each packet well inside the data channel's message size.
constexpr qsizetype kChunkBytes = 15'000;
// A stream longer than this is dropped rather than held in memory.
constexpr qsizetype kMaxTextBytes = 1'000'000;

std::string utf8(const QString& text) { return text.toStdString(); }

// The longest prefix of `bytes` from `from` of at most `limit` bytes that does not split a UTF-8 sequence.
qsizetype chunkEnd(const QByteArray& bytes, qsizetype from, qsizetype limit) {
  // With a limit of 15000 from 0, a three-byte character starting at byte 14999 has a continuation
  // byte at 15000, so the end steps back to 14999 and the character opens the next chunk. For
  // valid UTF-8 that is at most three steps, so with kChunkBytes each chunk still moves forward.
  qsizetype end = std::min(bytes.size(), from + limit);
  while (end < bytes.size() && end > from && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

QVector<livekit::DataPacket> textStreamPackets(const QString& text, const QString& topic, const QString& streamId,
                                               qint64 timestampMs) {
  const QByteArray bytes = text.toUtf8();
  QVector<livekit::DataPacket> packets;
  livekit::DataPacket header;
  auto* h = header.mutable_stream_header();
  h->set_stream_id(utf8(streamId));
  h->set_timestamp(timestampMs);
  h->set_topic(utf8(topic));
  h->set_mime_type("text/plain");
  // Counted in UTF-8 bytes, not QString characters: "é" counts as 2.
  h->set_total_length(static_cast<quint64>(bytes.size()));
  h->mutable_text_header()->set_operation_type(livekit::DataStream::CREATE);
  packets.append(header);
  quint64 index = 0;
  // An empty text skips this loop and goes out as a header and a trailer alone.
  for (qsizetype from = 0; from < bytes.size();) {
    const qsizetype end = chunkEnd(bytes, from, kChunkBytes);
    livekit::DataPacket chunk;
    chunk.mutable_stream_chunk()->set_stream_id(utf8(streamId));
    chunk.mutable_stream_chunk()->set_chunk_index(index++);
    chunk.mutable_stream_chunk()->set_content(bytes.constData() + from, static_cast<size_t>(end - from));
    packets.append(chunk);
    from = end;
  }
  livekit::DataPacket trailer;
  trailer.mutable_stream_trailer()->set_stream_id(utf8(streamId));
  packets.append(trailer);
  return packets;
}

std::optional<ReceivedText> TextStreamReader::feed(const livekit::DataPacket& packet) {
  switch (packet.value_case()) {
    case livekit::DataPacket::kStreamHeader: {
      const auto& header = packet.stream_header();
      if (!header.has_text_header()) return std::nullopt;
      const QString id = QString::fromStdString(header.stream_id());
      if (header.compression() != livekit::DataStream::NONE || header.encryption_type() != livekit::Encryption::NONE) {
        logWarning(QStringLiteral("[LiveKitData] unreadable text stream dropped (compressed or encrypted)"));
        return std::nullopt;
      }
      Open open;
      open.text = {id, QString::fromStdString(header.topic()), QString::fromStdString(packet.participant_identity()), {}};
      if (header.has_inline_content()) {
        open.text.text = QString::fromUtf8(QByteArray::fromStdString(header.inline_content()));
        // The header already brought the whole text, so no entry is opened, and a trailer that
        // follows finds none and does not deliver the text twice.
        return open.text;
      }
      // A second header with the same id replaces the entry, so its text starts over.
      open_.insert(id, open);
      return std::nullopt;
    }
    case livekit::DataPacket::kStreamChunk: {
      const auto it = open_.find(QString::fromStdString(packet.stream_chunk().stream_id()));
      // Chunks of a stream whose header was refused or never seen end here, as do those that
      // follow a drop for size.
      if (it == open_.end()) return std::nullopt;
      it->bytes.append(QByteArray::fromStdString(packet.stream_chunk().content()));
      if (it->bytes.size() > kMaxTextBytes) {
        logWarning(QStringLiteral("[LiveKitData] text stream too long: dropped"));
        // With the entry gone, the stream's trailer finds nothing, so a truncated text is never
        // delivered.
        open_.erase(it);
      }
      return std::nullopt;
    }
    case livekit::DataPacket::kStreamTrailer: {
      const auto it = open_.find(QString::fromStdString(packet.stream_trailer().stream_id()));
      if (it == open_.end()) return std::nullopt;
      ReceivedText done = it->text;
      // Decoded only now, over all bytes at once, because a sender's chunk may end in the middle
      // of a character.
      done.text = QString::fromUtf8(it->bytes);
      open_.erase(it);
      return done;
    }
    default:
      return std::nullopt;
  }
}

std::optional<QString> legacyChatMessage(const livekit::DataPacket& packet) {
  if (!packet.has_user() || !packet.user().has_topic()) return std::nullopt;
  const std::string& topic = packet.user().topic();
  if (topic != kChatTopic && topic != kLegacyChatTopic) return std::nullopt;
  // QString::fromUtf8 replaces malformed bytes.
  const QString text = QString::fromUtf8(QByteArray::fromStdString(packet.user().payload())).trimmed();
  if (text.isEmpty()) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  // Anything but a JSON object is the message itself: "hello" and "42" are returned as they are.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return text;
  const QJsonObject object = doc.object();
  // Only the boolean true counts; the string "true" does not suppress the message.
  if (object.value(QStringLiteral("ignoreLegacy")) == QJsonValue(true)) return std::nullopt;
  const QJsonValue message = object.value(QStringLiteral("message"));
  // An object without a usable message gives nothing instead of showing its raw JSON in the chat.
  if (!message.isString() || message.toString().trimmed().isEmpty()) return std::nullopt;
  return message.toString().trimmed();
}

// Wraps the bare payload in a user packet so that it passes the same topic and content checks.
std::optional<QString> legacyChatMessage(const QByteArray& payload, const QString& topic) {
  livekit::DataPacket packet;
  livekit::UserPacket* user = packet.mutable_user();
  user->set_topic(topic.toStdString());
  user->set_payload(payload.toStdString());
  return legacyChatMessage(packet);
}

}  // namespace tolvane
