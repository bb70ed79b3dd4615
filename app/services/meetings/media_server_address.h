#pragma once

// Addresses of the media server derived from the URL a meeting join returns. The signalling address carries
// the room token in its query (the server reads it there), so it is a secret: log only `redactedForLog`.
// Plain ws:// and http:// would send that token in clear, so they are accepted for loopback hosts only
// (local test servers); every other server must be reached over TLS.

#include <QString>
#include <QUrl>

#include <optional>

namespace tolvane {

struct SignalAddressOptions {
  bool autoSubscribe = true;
  // A resume of an existing session names the participant's sid so the server keeps its state.
  QString reconnectSid;
};

// The WebSocket URL to open, or nothing with `error` set when the server URL is unusable or unsafe.
std::optional<QUrl> signallingUrl(const QString& serverUrl, const QString& token, const SignalAddressOptions& options,
                                  QString* error);

// The room-service endpoint for a method ("RemoveParticipant"), or nothing when the server URL is unusable.
std::optional<QUrl> roomServiceUrl(const QString& serverUrl, const QString& method, QString* error);

// The address with its query removed: what a log line may show.
QString redactedForLog(const QUrl& url);

bool isLoopbackHost(const QString& host);

}  // namespace tolvane
