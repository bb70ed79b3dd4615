#pragma once

// What a call pipeline sends, per section: the local track's source (a device pipeline of its own, bridged by
// buffers or samples), the encoder branch it feeds, and the valve that the negotiated direction opens. The
// branch is rebuilt when the codec, the source or its processing changes, and a stopped track gives its
// microphone or camera back at once. Qt thread only, but for what the source's thread pushes.

#include <QObject>
#include <memory>
#include <optional>
#include <vector>

#include "platform/rtc/media_stream.h"
#include "platform/rtc/sdp.h"
#include "platform/rtc/session_stats.h"

typedef struct _GstElement GstElement;

namespace tolvane::rtc {

class SendBranches : public QObject {
  Q_OBJECT
 public:
  // `webrtc` gives each section we send on a pad; the encoders' echo canceller finds its probe by name.
  SendBranches(GstElement* pipeline, GstElement* webrtc, QString echoProbeName);
  ~SendBranches() override;

  // A section we send on, offering `codecs` (a video section when they are video codecs); an empty list is a
  // section this layer does not carry, which webrtcbin answers by itself.
  void addSection(const QList<sdp::Codec>& codecs);
  // A section the far end adds later: nothing is ever sent on it.
  void addReceiveOnlySection();
  int sectionCount() const { return int(sections_.size()); }

  void setCodec(int section, const sdp::Codec& codec);
  // Tells webrtcbin the caps of a section's pad before the final description, whatever is linked later.
  void announceCodec(int section, const sdp::Codec& codec);
  void setSource(int section, const TrackPtr& track);
  void setSending(int section, bool sending);

  // The microphone's level as the meter shows it: the last audio section with a local track.
  std::optional<double> microphoneLevel() const;
  // Each section's local track, with the level before its mute (audio only).
  QList<SessionStats::Source> sources() const;

  // The tracks' changes are no longer followed and their sources are released; the branches stay until the
  // pipeline goes.
  void stop();
  // Gives webrtcbin its pads back; before the pipeline is released.
  void releasePads();

 private:
  struct Section;
  Section* section(int index);
  void rebuild(int section);
  void drop(Section* s);
  void attach(Section* s, GstElement* bin, GstElement* appsrc, GstElement* valve);
  void applySourceEnabled(Section* s);

  GstElement* pipeline_;
  GstElement* webrtc_;
  QString echoProbeName_;
  std::vector<std::unique_ptr<Section>> sections_;
};

}  // namespace tolvane::rtc
