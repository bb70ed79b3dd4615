/*
 * Converts between the layer's enums and records and the texts and loosely typed maps around it.
 * Directions are worked out as a pair of booleans: sends() and receives() take a value apart,
 * makeDirection() puts one together, and reversed() and intersected() are built from those three.
 * The two map readers start from a default-constructed record and overwrite what the map states,
 * so an absent key leaves the record's default in place. Nothing here keeps state between calls.
 */
#include "platform/rtc/rtc_types.h"

namespace tolvane::rtc {

QString toString(SdpType type) {
  switch (type) {
    case SdpType::Offer:
      return QStringLiteral("offer");
    case SdpType::Answer:
      return QStringLiteral("answer");
    case SdpType::Pranswer:
      return QStringLiteral("pranswer");
    case SdpType::Rollback:
      return QStringLiteral("rollback");
  }
  // Reached only by a value outside the enumerators, which gives a null string. The switch has no
  // default label, so a compiler that checks enum switches can point at an enumerator added later
  // without a text.
  return {};
}

QString toString(SignalingState state) {
  switch (state) {
    case SignalingState::Stable:
      return QStringLiteral("stable");
    case SignalingState::HaveLocalOffer:
      return QStringLiteral("have-local-offer");
    case SignalingState::HaveRemoteOffer:
      return QStringLiteral("have-remote-offer");
    case SignalingState::Closed:
      return QStringLiteral("closed");
  }
  return {};
}

QString toString(IceGatheringState state) {
  switch (state) {
    case IceGatheringState::New:
      return QStringLiteral("new");
    case IceGatheringState::Gathering:
      return QStringLiteral("gathering");
    case IceGatheringState::Complete:
      return QStringLiteral("complete");
  }
  return {};
}

QString toString(IceConnectionState state) {
  switch (state) {
    case IceConnectionState::New:
      return QStringLiteral("new");
    case IceConnectionState::Checking:
      return QStringLiteral("checking");
    case IceConnectionState::Connected:
      return QStringLiteral("connected");
    case IceConnectionState::Completed:
      return QStringLiteral("completed");
    case IceConnectionState::Failed:
      return QStringLiteral("failed");
    case IceConnectionState::Disconnected:
      return QStringLiteral("disconnected");
    case IceConnectionState::Closed:
      return QStringLiteral("closed");
  }
  return {};
}

QString toString(PeerConnectionState state) {
  switch (state) {
    case PeerConnectionState::New:
      return QStringLiteral("new");
    case PeerConnectionState::Connecting:
      return QStringLiteral("connecting");
    case PeerConnectionState::Connected:
      return QStringLiteral("connected");
    case PeerConnectionState::Disconnected:
      return QStringLiteral("disconnected");
    case PeerConnectionState::Failed:
      return QStringLiteral("failed");
    case PeerConnectionState::Closed:
      return QStringLiteral("closed");
  }
  return {};
}

QString toString(Direction direction) {
  switch (direction) {
    case Direction::SendRecv:
      return QStringLiteral("sendrecv");
    case Direction::SendOnly:
      return QStringLiteral("sendonly");
    case Direction::RecvOnly:
      return QStringLiteral("recvonly");
    case Direction::Inactive:
      return QStringLiteral("inactive");
  }
  return {};
}

// Case and surrounding space do not matter. Unknown and empty text both give the fallback, so a
// caller cannot tell a missing direction from a misspelt one.
Direction directionFromString(const QString& text, Direction fallback) {
  const QString t = text.trimmed().toLower();
  if (t == QLatin1String("sendrecv")) return Direction::SendRecv;
  if (t == QLatin1String("sendonly")) return Direction::SendOnly;
  if (t == QLatin1String("recvonly")) return Direction::RecvOnly;
  if (t == QLatin1String("inactive")) return Direction::Inactive;
  return fallback;
}

bool sends(Direction d) {
  return d == Direction::SendRecv || d == Direction::SendOnly;
}
bool receives(Direction d) {
  return d == Direction::SendRecv || d == Direction::RecvOnly;
}

Direction makeDirection(bool send, bool receive) {
  if (send && receive) return Direction::SendRecv;
  if (send) return Direction::SendOnly;
  if (receive) return Direction::RecvOnly;
  return Direction::Inactive;
}

Direction reversed(Direction d) {
  // The arguments are swapped on purpose: what this end receives is what the other sends. SendOnly
  // becomes makeDirection(false, true), which is RecvOnly; SendRecv and Inactive map to
  // themselves.
  return makeDirection(receives(d), sends(d));
}

// Both directions must be seen from the same end, so a far end's own direction has to go through
// reversed() first. SendRecv with RecvOnly gives RecvOnly; SendOnly with RecvOnly gives Inactive.
Direction intersected(Direction a, Direction b) {
  return makeDirection(sends(a) && sends(b), receives(a) && receives(b));
}

namespace {

bool truthyOption(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return false;
  // Strings are judged here because QVariant::toBool() takes nearly every non-empty text as true:
  // "no" would switch an option on. Here only "true" and "1" do.
  if (v.typeId() == QMetaType::QString) {
    const QString s = v.toString().trimmed().toLower();
    return s == QLatin1String("true") || s == QLatin1String("1");
  }
  return v.toBool();
}

// Presence of the key decides, not its value: a key holding null gives 0, and only a map with
// neither spelling gives -1. The first spelling wins when both are there.
int triState(const QVariantMap& map, const char* lower, const char* upper) {
  for (const char* key : {lower, upper}) {
    const auto it = map.constFind(QLatin1String(key));
    if (it != map.constEnd()) return truthyOption(*it) ? 1 : 0;
  }
  return -1;
}

}  // namespace

Configuration configurationFromMap(const QVariantMap& map) {
  Configuration config;
  for (const QVariant& entry : map.value(QStringLiteral("iceServers")).toList()) {
    const QVariantMap server = entry.toMap();
    IceServer s;
    // "urls" wins over "url" by being present, and either may hold one string or a list.
    const QVariant urls = server.contains(QStringLiteral("urls")) ? server.value(QStringLiteral("urls"))
                                                                  : server.value(QStringLiteral("url"));
    if (urls.typeId() == QMetaType::QString) {
      s.urls << urls.toString();
    } else {
      for (const QVariant& u : urls.toList()) s.urls << u.toString();
    }
    s.username = server.value(QStringLiteral("username")).toString();
    s.credential = server.value(QStringLiteral("credential")).toString();
    // An entry that yields no URL, such as one that is not a map, is dropped along with its
    // credentials.
    if (!s.urls.isEmpty()) config.iceServers << s;
  }
  if (map.value(QStringLiteral("iceTransportPolicy")).toString() == QLatin1String("relay")) {
    config.iceTransportPolicy = IceTransportPolicy::Relay;
  }
  // A missing key would read as false and switch off the default of true, hence the check. The
  // same goes for jitterBufferMs below, where it would read as 0 instead of leaving 50.
  if (map.contains(QStringLiteral("tcpCandidates")))
    config.tcpCandidates = truthyOption(map.value(QStringLiteral("tcpCandidates")));
  for (const QVariant& a : map.value(QStringLiteral("localAddresses")).toList()) config.localAddresses << a.toString();
  if (map.contains(QStringLiteral("jitterBufferMs")))
    config.jitterBufferMs = map.value(QStringLiteral("jitterBufferMs")).toInt();
  return config;
}

OfferOptions offerOptionsFromConstraints(const QVariantMap& constraints) {
  OfferOptions options;
  const QVariantMap mandatory = constraints.value(QStringLiteral("mandatory")).toMap();
  // The mandatory map is read second, so its receive options override the top level:
  // offerToReceiveAudio true with a mandatory OfferToReceiveAudio of false ends as 0. Where it is
  // silent, triState() gives -1 and the first pass stands.
  for (const QVariantMap* map : {&constraints, &mandatory}) {
    if (truthyOption(map->value(QStringLiteral("iceRestart"))) ||
        truthyOption(map->value(QStringLiteral("IceRestart")))) {
      // Only ever switched on: a false in the mandatory map does not undo a true at the top level.
      options.iceRestart = true;
    }
    const int audio = triState(*map, "offerToReceiveAudio", "OfferToReceiveAudio");
    if (audio >= 0) options.offerToReceiveAudio = audio;
    const int video = triState(*map, "offerToReceiveVideo", "OfferToReceiveVideo");
    if (video >= 0) options.offerToReceiveVideo = video;
  }
  return options;
}

// The base class keeps the message as UTF-8, which message() decodes again, so non-ASCII text
// survives the round trip.
RtcError::RtcError(QString name, const QString& message)
    : std::runtime_error(message.toStdString()), name_(std::move(name)) {}

}  // namespace tolvane::rtc
