#pragma once

// A call pipeline's statistics in the browser's shape: webrtcbin's reports under the standard names, the
// levels our meters read, and every stream received so far, which webrtcbin forgets once its sender is gone.
// Qt thread.

#include <QList>
#include <map>
#include <optional>

#include "platform/rtc/media_stream.h"
#include "platform/rtc/rtc_types.h"

typedef struct _GstStructure GstStructure;

namespace tolvane::rtc {

class SessionStats {
 public:
  struct Source {
    int section = 0;
    TrackPtr track;
    std::optional<double> level;  // audio: before the track's mute
  };
  // The reports of webrtcbin's "get-stats" reply (none when it gave no reply), with `receivedLevel` as the
  // level of what is received, then a "media-source" report per local track.
  StatsReports read(const GstStructure* reply, std::optional<double> receivedLevel, const QList<Source>& sources);

 private:
  void keepInboundReports(StatsReports& reports);

  // Every received stream's last report, by id.
  std::map<QString, StatsReport> inboundReports_;
};

}  // namespace tolvane::rtc
