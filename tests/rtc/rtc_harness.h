#pragma once

// What the media-layer tests start: their own network namespace (the program re-executes itself under
// `unshare -n` with 127.0.0.2 on its loopback), a private PulseAudio server with null sinks as speakers
// and sine sources as microphones, coturn, and the aiortc far end.

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QSet>
#include <QSize>
#include <QTemporaryDir>
#include <QVideoSink>
#include <exception>
#include <memory>
#include <optional>

#include "platform/rtc/peer_connection.h"
#include "platform/rtc/video_renderer.h"
#include "support/pulse_server.h"
#include "support/sink_recorder.h"

namespace tolvane::test {

// Address our ICE agent is told to use inside the namespace.
inline const QString kLoopbackAddress = QStringLiteral("127.0.0.2");

// Runs the task on the Qt event loop for at most `timeoutMs`; rethrows its error; fails the test on time-out.
template <typename T>
T runTask(QCoro::Task<T> task, int timeoutMs = 15000);
void runTask(QCoro::Task<void> task, int timeoutMs = 15000);

// Waits until the call pipelines of closed peer connections are gone (they go by a queued delete).
bool callPipelinesGone(int timeoutMs = 3000);

// True once `sink` carries a clear tone of `freq` (ten looks of 400 ms at most).
bool hears(SinkRecorder& sink, double freq);
// True once `sink` is quiet where a tone of `freq` would be (ten looks of 400 ms at most).
bool silent(SinkRecorder& sink, double freq);
// Waits until `pc` has gathered, then hands over its full description (no trickle, as SIP does).
rtc::SessionDescription gathered(rtc::PeerConnection& pc);

// A tone played into a null sink, whose monitor is then a microphone that delivers every 10 ms (PulseAudio's
// own sine source delivers in 2 s bursts).
class ToneSource {
 public:
  ToneSource(const QString& sink, double freq);
  ~ToneSource();

 private:
  QProcess process_;
};

class TurnServer {
 public:
  TurnServer();
  ~TurnServer();
  bool ok() const { return ok_; }
  static QString url() { return QStringLiteral("turn:127.0.0.1:3478"); }
  static QString user() { return QStringLiteral("tolvane"); }
  static QString password() { return QStringLiteral("relay-secret"); }

 private:
  QTemporaryDir dir_;
  QProcess process_;
  bool ok_ = false;
};

// A script driven with one JSON command per line on its stdin, answering one JSON line on stdout;
// {"cmd": "quit"} ends it. A reply holding "error" fails the test.
class JsonLineProcess {
 public:
  // `script` under the source tree, with its arguments, run by `interpreter`.
  JsonLineProcess(const QString& script, const QStringList& arguments,
                  const QString& interpreter = QStringLiteral("/usr/bin/python3"));
  ~JsonLineProcess();
  JsonLineProcess(const JsonLineProcess&) = delete;
  JsonLineProcess& operator=(const JsonLineProcess&) = delete;
  QJsonObject request(const QJsonObject& command, int timeoutMs = 15000);

 private:
  QString script_;
  QProcess process_;
  QByteArray buffer_;
};

class AiortcPeer : public JsonLineProcess {
 public:
  explicit AiortcPeer(double sendFreq, double expectFreq, bool viaTurn = false, bool offerVideo = false);
  QString offer(const QString& direction = QStringLiteral("sendrecv"));
  // An offer on a new connection (new ICE credentials), with or without video from then on.
  QString freshOffer(bool video);
  QString answer(const QString& offer, const QString& direction = QStringLiteral("sendrecv"));
  void accept(const QString& answer);
  // Tone share and RMS of what the far end received during `ms`.
  QJsonObject listen(int ms = 800);
  // How many pictures the far end received during `ms`, how many of them differ, and their size.
  QJsonObject watch(int ms = 800);
};

// Shows a remote video track in a sink of its own and remembers what it was shown since the last reset:
// how many pictures, how many different ones (by a coarse digest of the luma, blind to coding noise), and
// the last one's size.
class PictureRecorder {
 public:
  explicit PictureRecorder(const rtc::TrackPtr& track);
  void reset();
  int frames() const { return frames_; }
  int distinct() const { return int(digests_.size()); }
  QSize size() const { return size_; }
  // Waits until `frames` pictures with at least `distinct` different ones arrived since the last reset.
  bool sees(int frames, int distinct, int timeoutMs = 10000);

 private:
  QVideoSink sink_;
  rtc::RemoteVideoRenderer renderer_;
  int frames_ = 0;
  QSet<size_t> digests_;
  QSize size_;
};

// A local video track of the test pattern (a moving ball) at the given size and rate.
rtc::TrackPtr testPattern(int width = 320, int height = 240, int fps = 15);

// Keeps the GLib criticals and warnings (GStreamer's among them) logged on any thread while it lives, and
// passes them on to the handler before it.
class GLibLogWatch {
 public:
  GLibLogWatch();
  ~GLibLogWatch();
  GLibLogWatch(const GLibLogWatch&) = delete;
  GLibLogWatch& operator=(const GLibLogWatch&) = delete;
  QStringList criticals() const;
  QStringList warnings() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

rtc::Configuration loopbackConfig();

// A pair of our peer connections with sine microphones (440 Hz on A, 880 Hz on B) that play on two null
// sinks (spkA, spkB).
struct PeerPair {
  std::unique_ptr<rtc::PeerConnection> a, b;
  rtc::TrackPtr micA, micB;
  rtc::TrackPtr remoteAtA, remoteAtB;
};

rtc::TrackPtr microphone(const QString& device, bool processing = false);

}  // namespace tolvane::test

#include "rtc_harness_impl.h"
