#pragma once

// One transport of a peer connection: a GStreamer pipeline around one webrtcbin that goes through exactly
// one offer/answer exchange in its life (ICE, DTLS, codecs). webrtcbin 1.22 renegotiates poorly, so the
// peer connection never asks it to: direction changes are gates in our own branches, and an ICE restart
// or a fresh call builds a new MediaSession. Every GStreamer callback reaches this object's signals and
// callbacks on the Qt thread.

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/rtc/media_stream.h"
#include "platform/rtc/rtc_types.h"
#include "platform/rtc/sdp.h"

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;
typedef struct _GstPromise GstPromise;
typedef struct _GstStructure GstStructure;
typedef struct _GstWebRTCDataChannel GstWebRTCDataChannel;

namespace tolvane::rtc {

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
  int sectionCount() const { return int(sections_.size()); }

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
  struct Section;

  static void onIceCandidate(GstElement*, unsigned mline, char* candidate, void* self);
  static void onNotify(GstElement*, void* pspec, void* self);
  static void onPadAdded(GstElement*, GstPad* pad, void* self);
  static void onDataChannel(GstElement*, GstWebRTCDataChannel* channel, void* self);
  void adoptChannel(GstWebRTCDataChannel* channel);  // any thread; takes the reference
  void releaseChannels();
  static int onBusMessage(GstBus*, GstMessage* message, void* self);
  void runPromise(const char* signal, GstStructure* options, std::function<void(const GstStructure*)> done);
  void setDescription(const char* signal, SdpType type, const QString& sdp, DoneCallback done);
  void guardReceivedStreams();
  void linkReceiveBranch(GstPad* pad);  // GStreamer thread
  void linkVideoReceiveBranch(GstPad* pad, Section* s, bool h264);  // GStreamer thread, under mutex_
  bool takeOverReceiveBranch(GstPad* pad, Section* s, const QByteArray& encoding);  // likewise
  void discardStream(GstPad* pad);                                                   // likewise
  void rebuildSendBranch(int section);
  void dropSendBranch(Section* s);
  void buildEncoder(Section* s, const AudioProcessing& processing);
  void buildVideoEncoder(Section* s, const VideoSourceChoice& picture);
  void attachSendBranch(Section* s, GstElement* bin, GstElement* appsrc, GstElement* valve);
  void applySourceEnabled(Section* s);
  void applyRemoteTrack(int section);
  void swapPlaybackSink(int section);
  void keepInboundReports(StatsReports& reports);
  Section* section(int index);

  Configuration config_;
  GstElement* pipeline_ = nullptr;
  GstElement* webrtc_ = nullptr;
  GstElement* echoProbe_ = nullptr;
  QString echoProbeName_;
  std::vector<std::unique_ptr<Section>> sections_;
  IceGatheringState gathering_ = IceGatheringState::New;
  IceConnectionState ice_ = IceConnectionState::New;
  PeerConnectionState connection_ = PeerConnectionState::New;
  std::mutex mutex_;  // guards the element pointers that the streaming threads fill in
  bool stopped_ = false;  // under mutex_: no branch is linked any more once stop() began
  std::atomic<bool> stopping_{false};  // read by the bus handler: what goes wrong while going down is no fault
  std::map<QString, GstWebRTCDataChannel*> channels_;  // by label, under mutex_
  // Lets through to webrtcbin's RTP session only the streams the remote description announces; shared with
  // the probes on the session's receive pads, which may outlive this object by a moment.
  std::shared_ptr<SsrcFilter> ssrcFilter_;
  // Every received stream's last report, by id (Qt thread): webrtcbin forgets a stream whose sender went
  // away, and its count of received packets with it.
  std::map<QString, StatsReport> inboundReports_;
};

}  // namespace tolvane::rtc
