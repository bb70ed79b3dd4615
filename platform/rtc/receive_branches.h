#pragma once

// What a call pipeline receives, per section: the decoder branch webrtcbin's receive pad is linked to on its
// streaming thread (before the first buffer, or the transport stops), the valve the negotiated direction
// opens, a new stream's take-over of a branch another stream fed, and the remote track's switches: its
// volume and mute, and where it plays (an output device's pipeline, a video receiver). Media this layer does
// not play goes to a sink that discards it.

#include <QObject>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/rtc/media_stream.h"

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

namespace tolvane::rtc {

class ReceiveBranches : public QObject {
  Q_OBJECT
 public:
  // Received audio of the first section feeds `echoProbe`, the echo canceller's view of what plays.
  ReceiveBranches(GstElement* pipeline, GstElement* echoProbe);
  ~ReceiveBranches() override;

  void addSection(bool video);
  // A receive pad of webrtcbin: links it to its section's branch, or discards its stream. Streaming thread.
  void link(GstPad* pad);
  void setReceiving(int section, bool receiving);
  // The remote track of a section follows its switches (enabled, volume, output).
  void setRemoteTrack(int section, const TrackPtr& track);
  // The far end's level in the first section as received, before our volume and mute; none without sections.
  std::optional<double> firstSectionLevel() const;

  // No branch is linked any more, and the tracks' changes are no longer followed.
  void stop();
  // Lets go of the playback pipelines and video receivers; once the call pipeline is down.
  void releasePlayback();

 Q_SIGNALS:
  void mediaStarted(int section);

 private:
  struct Section;
  Section* section(int index);
  void linkAudio(GstPad* pad, Section* s, const QByteArray& encoding, int mline);  // under mutex_
  void linkVideo(GstPad* pad, Section* s, bool h264);                              // under mutex_
  bool takeOver(GstPad* pad, Section* s, const QByteArray& encoding);              // under mutex_
  void discard(GstPad* pad);                                                       // under mutex_
  void announceStarted(int section);                                               // any thread
  void applyRemoteTrack(int section);
  void swapPlayback(int section);

  GstElement* pipeline_;
  GstElement* echoProbe_;
  std::vector<std::unique_ptr<Section>> sections_;  // added under mutex_: the streaming threads look them up
  std::mutex mutex_;                                // guards the element pointers that the streaming threads fill in
  bool stopped_ = false;                            // under mutex_
};

}  // namespace tolvane::rtc
