#pragma once

// The video player's decisions that need no screen: which links belong in the browser, the name of a
// video's temporary copy, how much is buffered, the stall watch and the time texts.

#include <QString>
#include <QStringList>

#include <optional>

#include "presentation/widgets/video_preview/video_player_engine.h"

namespace tolvane::video_preview {

// The web video sites whose pages the browser opens instead of the player, in the order they are checked.
inline const QStringList& webVideoDomains() {
  static const QStringList domains{QStringLiteral("youtube.com"), QStringLiteral("youtu.be"), QStringLiteral("vimeo.com")};
  return domains;
}

// An https address whose host is one of the web video sites or a subdomain of one.
bool isWebPageVideo(const QString& source);
bool isRemote(const QString& source);
// The file name (no folder) of the temporary copy of `url`: stable across runs for the same address.
QString temporaryCopyName(const QString& url, const QString& name);
// The local file a source names: a "file://" address or a path; empty for web addresses.
QString localPath(const QString& source);

qint64 bufferedAheadMs(const VideoPlayerValue& value);
// The share of the video buffered, or none without a duration or ranges.
std::optional<double> bufferedFraction(const VideoPlayerValue& value);
// "01:15" below an hour, "1:02:05" from an hour.
QString formatDuration(qint64 ms);
// "Loading video…", with " 37%" when a fraction of at least 1 % is given.
QString loadingText(std::optional<double> fraction);

// Watches a playback that is wanted for a position that stops moving, and says when to start it again.
class StallWatch {
 public:
  static constexpr qint64 kStillMs = 900;
  static constexpr qint64 kResumeBufferMs = 3000;
  static constexpr qint64 kResumeEveryMs = 3000;

  struct Check {
    bool stalled = false;
    // Start playback again now.
    bool resume = false;
  };

  // One look at the player at `nowMs` (monotonic).
  Check check(const VideoPlayerValue& value, qint64 nowMs);
  void reset();

  bool wantsToPlay = false;
  qint64 lastPositionMs = 0;
  std::optional<qint64> lastMovementMs;
  std::optional<qint64> lastResumeMs;
};

}  // namespace tolvane::video_preview
