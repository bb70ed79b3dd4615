#pragma once

// The media of one call: its peer connection (the far end's tracks announced as they come, the ICE states
// handed to the session) and the local stream, captured here or given by the caller, with the senders of its
// tracks. A stream captured here is the session's and stops with the call; a given one stays the caller's.

#include "varrow/rtc_session/session_part_host.h"

#include "platform/rtc/media_stream.h"
#include "platform/rtc/peer_connection.h"
#include "platform/rtc/rtc_types.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

namespace varrow {

struct EventType;

class SessionMedia {
 public:
  // What the media needs of its session (held while local media is set up, weakly by the connection's
  // handlers).
  class Host : public virtual SessionPartHost {
   public:
    virtual void iceStateChanged(tolvane::rtc::IceConnectionState state) = 0;
    virtual void emitEvent(const EventType& event) = 0;
    virtual void emitLogged(const EventType& event, const QString& name) = 0;

   protected:
    ~Host() = default;
  };

  explicit SessionMedia(Host& host) : _host(host) {}
  SessionMedia(const SessionMedia&) = delete;
  SessionMedia& operator=(const SessionMedia&) = delete;

  void createConnection(const QVariantMap& pcConfig, const QVariantMap& rtcConstraints);
  // Captures (or takes the given stream), emits it and adds its tracks; `onCaptureFailed` reports a failed
  // capture before the error goes on.
  QCoro::Task<void> setUpLocalMedia(QString sdpSemantics, QVariantMap mediaConstraints,
                                    tolvane::rtc::StreamPtr mediaStream,
                                    std::function<void(const QString&)> onCaptureFailed);
  // The camera of a video upgrade: its video tracks are sent and join the local stream (which becomes the
  // session's to stop). False without a connection.
  bool addCameraTracks(const tolvane::rtc::StreamPtr& stream);
  // Closes the connection and stops a stream captured here.
  void close();

  tolvane::rtc::PeerConnection* connection() const { return _connection.get(); }
  const tolvane::rtc::StreamPtr& localStream() const { return _localMediaStream; }
  bool sendsVideo() const { return _localMediaStream && !_localMediaStream->videoTracks().isEmpty(); }

 private:
  struct ConnectionDeleter {
    void operator()(tolvane::rtc::PeerConnection* connection) const;
  };

  void emitLocalStream(const tolvane::rtc::StreamPtr& stream);

  Host& _host;
  std::unique_ptr<tolvane::rtc::PeerConnection, ConnectionDeleter> _connection;
  std::vector<std::shared_ptr<tolvane::rtc::RtpSender>> _senders;
  tolvane::rtc::StreamPtr _localMediaStream;
  bool _localStreamOwned = false;
};

}  // namespace varrow
