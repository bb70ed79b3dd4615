#pragma once

// One transport of a peer connection: a GStreamer pipeline around one webrtcbin that goes through exactly
// one offer/answer exchange in its life (ICE, DTLS, codecs). webrtcbin 1.22 renegotiates poorly, so the
// peer connection never asks it to: direction changes are gates in our own branches, and an ICE restart
// or a fresh call builds a new MediaSession. Every GStreamer callback reaches this object's signals and
// callbacks on the Qt thread.
//
// This object runs the exchange (descriptions, candidates, ICE and connection states, the pipeline's
// errors) and owns the rest, each part with its own state: the pipeline it is built around (call_pipeline.h),
// what each section sends (SendBranches) and receives (ReceiveBranches), the data channels (DataChannels) and
// the statistics (SessionStats).

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "platform/rtc/media_stream.h"
#include "platform/rtc/rtc_types.h"
#include "platform/rtc/sdp.h"
#include "platform/rtc/session_stats.h"

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;
typedef struct _GstPromise GstPromise;
typedef struct _GstStructure GstStructure;
typedef struct _GstWebRTCDataChannel GstWebRTCDataChannel;

namespace tolvane::rtc {

class DataChannels;
class ReceiveBranches;
class SendBranches;
class SsrcFilter;

class MediaSession : public QObject {
  Q_OBJECT
 public:
  using TextCallback = std::function<void(const QString& result, const QString& error)>;
  using DoneCallback = std::function<void(const QString& error)>;

  explicit MediaSession(const Configuration& config, QObject* parent = nullptr);
  ~MediaSession() override;
  // How many call pipelines exist in the process.
  static int liveCount();
  // Stops all media at once; the object may be deleted later.
  void stop();

  // One sendrecv section per entry, offering the given codecs (with their payload types): a video section
  // when they are video codecs; an empty entry is a section this layer does not carry.
  void addSections(const QList<QList<sdp::Codec>>& codecsPerSection);
  // Sections that a renegotiation of the far end's adds after the first exchange: receive only (webrtcbin
  // makes their transceivers from the remote offer), so nothing is ever sent on them.
  void addReceiveSections(const QList<QList<sdp::Codec>>& codecsPerSection);
  int sectionCount() const;

  void createOffer(TextCallback done);
  void createAnswer(TextCallback done);
  void setLocalDescription(SdpType type, const QString& sdp, DoneCallback done);
  void setRemoteDescription(SdpType type, const QString& sdp, DoneCallback done);
  void addIceCandidate(int section, const QString& candidate);
  // webrtcbin's local description with the candidates gathered so far.
  QString localDescription() const;
  IceGatheringState gatheringState() const { return gathering_; }
  IceConnectionState iceState() const { return ice_; }
  PeerConnectionState connectionState() const { return connection_; }

  // Media of one section. The codec is the one negotiated for sending; the track is the local source.
  void setSendCodec(int section, const sdp::Codec& codec);
  // webrtcbin wires a send pad into its transport only if the pad knows its caps when the exchange
  // completes; this tells it before the final description is set, whatever is linked later.
  void announceSendCodec(int section, const sdp::Codec& codec);
  void setSource(int section, const TrackPtr& track);
  void setSending(int section, bool sending);
  void setReceiving(int section, bool receiving);
  // The remote track of a section follows its switches (enabled, volume, output).
  void setRemoteTrack(int section, const TrackPtr& track);

  void getStats(std::function<void(StatsReports)> done);
  // The level the microphone's meter shows (its "media-source" audioLevel), read without a statistics
  // request: the last audio section with a local track; none when no section has one.
  std::optional<double> microphoneLevel() const;

  // Data channels. One this end opens must exist before the offer is made, so the offer carries the
  // application section; those the far end opens arrive by themselves. Both report `dataChannelOpened`.
  void createDataChannel(const DataChannelInit& init);
  // False when no open channel has that label.
  bool sendData(const QString& label, const QByteArray& bytes);

 Q_SIGNALS:
  void iceCandidate(int section, const QString& candidate);
  void iceGatheringStateChanged(IceGatheringState state);
  void iceConnectionStateChanged(IceConnectionState state);
  void connectionStateChanged(PeerConnectionState state);
  void remoteMediaStarted(int section);
  void failed(const QString& message);
  void dataChannelOpened(const QString& label);
  void dataReceived(const QString& label, const QByteArray& bytes);

 private:
  static void onIceCandidate(GstElement*, unsigned mline, char* candidate, void* self);
  static void onNotify(GstElement*, void* pspec, void* self);
  static void onPadAdded(GstElement*, GstPad* pad, void* self);
  static void onDataChannel(GstElement*, GstWebRTCDataChannel* channel, void* self);
  static int onBusMessage(GstBus*, GstMessage* message, void* self);
  void runPromise(const char* signal, GstStructure* options, std::function<void(const GstStructure*)> done);
  void setDescription(const char* signal, SdpType type, const QString& sdp, DoneCallback done);

  Configuration config_;
  GstElement* pipeline_ = nullptr;
  GstElement* webrtc_ = nullptr;
  std::unique_ptr<SendBranches> send_;
  std::unique_ptr<ReceiveBranches> receive_;
  std::unique_ptr<DataChannels> channels_;
  SessionStats stats_;
  IceGatheringState gathering_ = IceGatheringState::New;
  IceConnectionState ice_ = IceConnectionState::New;
  PeerConnectionState connection_ = PeerConnectionState::New;
  std::atomic<bool> stopping_{false};  // read by the bus handler: what goes wrong while going down is no fault
  // Lets through to webrtcbin's RTP session only the streams the remote description announces; shared with
  // the probes on the session's receive pads, which may outlive this object by a moment.
  std::shared_ptr<SsrcFilter> ssrcFilter_;
};

}  // namespace tolvane::rtc
