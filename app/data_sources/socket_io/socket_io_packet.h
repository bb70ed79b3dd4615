#pragma once

// The Engine.IO (protocol 4) and Socket.IO (protocol 5) text packets, encoded and decoded without I/O.

#include "models/base_response_model.h"

#include <QString>

#include <optional>

namespace tolvane::socketio {

enum class EnginePacket { Open = 0, Close = 1, Ping = 2, Pong = 3, Message = 4, Upgrade = 5, Noop = 6 };

enum class PacketType { Connect = 0, Disconnect = 1, Event = 2, Ack = 3, ConnectError = 4, BinaryEvent = 5, BinaryAck = 6 };

struct Packet {
  PacketType type = PacketType::Event;
  QString nsp = QStringLiteral("/");
  std::optional<qint64> id;
  Json data;  // null when the packet has no payload
  int attachments = 0;

  bool operator==(const Packet&) const = default;
};

// The text of a Socket.IO packet (to be sent inside an Engine.IO message, "4" + text).
QString encode(const Packet& packet);

// A Socket.IO packet from its text; nullopt for anything malformed (unknown type, bad namespace, bad id,
// payload that is no JSON or not of the form the type requires).
std::optional<Packet> decode(const QString& text);

}  // namespace tolvane::socketio
