/*
 * Converts between packets and their text, whose parts stand in a fixed order: type digit,
 * attachment count with a dash, namespace with a comma, id, JSON payload. Decoding moves one index
 * through these parts and finally checks the payload against the type, so callers can rely on its
 * shape.
 */
#include "data_sources/socket_io/socket_io_packet.h"

namespace tolvane::socketio {
namespace {

// `present` tells a missing payload from a literal null, which look alike in data: "1" is a valid
// disconnect, "1null" is not.
bool payloadFits(PacketType type, const Json& data, bool present) {
  switch (type) {
    case PacketType::Connect: return !present || data.is_object();
    case PacketType::Disconnect: return !present;
    case PacketType::ConnectError: return present && (data.is_object() || data.is_string());
    case PacketType::Event:
    case PacketType::BinaryEvent: return present && data.is_array() && !data.empty() && data[0].is_string();
    case PacketType::Ack:
    case PacketType::BinaryAck: return present && data.is_array();
  }
  return false;
}

}  // namespace

QString encode(const Packet& packet) {
  QString text = QString::number(static_cast<int>(packet.type));
  if (packet.type == PacketType::BinaryEvent || packet.type == PacketType::BinaryAck)
    text += QString::number(packet.attachments) + QLatin1Char('-');
  // The root namespace is implied by its absence, which the packet's default restores on decoding.
  if (!packet.nsp.isEmpty() && packet.nsp != QLatin1String("/")) text += packet.nsp + QLatin1Char(',');
  if (packet.id) text += QString::number(*packet.id);
  if (!packet.data.is_null()) text += QString::fromStdString(packet.data.dump());
  return text;
}

std::optional<Packet> decode(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  const QChar first = text.at(0);
  if (first < QLatin1Char('0') || first > QLatin1Char('6')) return std::nullopt;
  Packet p;
  p.type = static_cast<PacketType>(first.unicode() - u'0');
  qsizetype i = 1;
  const qsizetype n = text.size();
  if (p.type == PacketType::BinaryEvent || p.type == PacketType::BinaryAck) {
    const qsizetype dash = text.indexOf(QLatin1Char('-'), i);
    bool ok = false;
    // Without a dash ok stays false and the packet is refused.
    const int count = dash < 0 ? -1 : text.mid(i, dash - i).toInt(&ok);
    if (!ok || count < 0) return std::nullopt;
    p.attachments = count;
    i = dash + 1;
  }
  if (i < n && text.at(i) == QLatin1Char('/')) {
    const qsizetype comma = text.indexOf(QLatin1Char(','), i);
    // Without a comma the namespace runs to the end, leaving no id or payload.
    p.nsp = comma < 0 ? text.mid(i) : text.mid(i, comma - i);
    i = comma < 0 ? n : comma + 1;
  }
  // QChar::isDigit also accepts digits of other scripts, so the loop is limited to ASCII.
  const qsizetype idStart = i;
  while (i < n && text.at(i).isDigit() && text.at(i).unicode() < 128) ++i;
  if (i > idStart) {
    bool ok = false;
    const qint64 id = text.mid(idStart, i - idStart).toLongLong(&ok);
    // An id too large for 64 bits is refused.
    if (!ok) return std::nullopt;
    p.id = id;
  }
  const bool present = i < n;
  if (present) {
    const std::string json = text.mid(i).toStdString();
    p.data = Json::parse(json, nullptr, false);
    if (p.data.is_discarded()) return std::nullopt;
  }
  if (!payloadFits(p.type, p.data, present)) return std::nullopt;
  return p;
}

}  // namespace tolvane::socketio
