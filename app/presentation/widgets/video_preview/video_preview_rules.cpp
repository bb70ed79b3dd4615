/*
 * Works out the player page's decisions without touching a player or a widget. The free functions
 * sort a source into web page, remote or local, name its copy, and turn an engine value into
 * buffered amounts and texts. StallWatch alone keeps state between calls: its check() combines the
 * position's last movement with bufferedAheadMs() and relies on the caller for the time.
 */
#include "presentation/widgets/video_preview/video_preview_rules.h"

#include <QCryptographicHash>
#include <QUrl>
#include <QtEndian>

#include <cmath>
#include <cstdlib>

#include "core/locales/translate.h"

namespace tolvane::video_preview {

bool isWebPageVideo(const QString& source) {
  // The page's host decides, whatever the scheme: an http link of the site is its page too.
  const QUrl url(source.trimmed(), QUrl::StrictMode);
  if (!url.isValid()) return false;
  const QString host = url.host().toLower();
  if (host.isEmpty()) return false;
  // The added dot keeps out hosts that merely end alike: "m.vimeo.com" matches, "notvimeo.com"
  // does not.
  for (const QString& domain : webVideoDomains())
    if (host == domain || host.endsWith(QLatin1Char('.') + domain)) return true;
  return false;
}

bool isRemote(const QString& source) {
  const QString s = source.trimmed();
  return s.startsWith(QLatin1String("http://")) || s.startsWith(QLatin1String("https://"));
}

QString temporaryCopyName(const QString& url, const QString& name) {
  static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
  QString safe = name.trimmed();
  // These characters are separators or not allowed in file names on some systems; "a/b.mp4"
  // becomes "a-b.mp4".
  for (QChar& c : safe)
    if (forbidden.contains(c)) c = QLatin1Char('-');
  if (safe.isEmpty()) safe = QStringLiteral("meeting-recording.mp4");
  const QByteArray digest = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256);
  const auto hash = qFromBigEndian<qint64>(digest.constData());
  // Negated as unsigned, because the lowest qint64 has no positive counterpart: -5 gives 5, and
  // -2^63 gives 2^63.
  const quint64 magnitude = hash < 0 ? quint64(0) - quint64(hash) : quint64(hash);
  // The name goes in last, so a "%1" inside it is not taken for a placeholder.
  return QStringLiteral("video_preview_%1_%2").arg(magnitude).arg(safe);
}

QString localPath(const QString& source) {
  const QString s = source.trimmed();
  if (isRemote(s)) return {};
  if (s.startsWith(QLatin1String("file://"))) return QUrl(s).toLocalFile();
  return s;
}

qint64 bufferedAheadMs(const VideoPlayerValue& value) {
  for (const VideoRange& range : value.buffered) {
    // A range starting up to 500 ms ahead still counts. At 10000 ms, [0, 4000] ends too early and
    // [10300, 15000] gives 5000.
    if (range.startMs > value.positionMs + 500) continue;
    if (range.endMs >= value.positionMs) return range.endMs - value.positionMs;
  }
  return 0;
}

std::optional<double> bufferedFraction(const VideoPlayerValue& value) {
  if (value.durationMs <= 0 || value.buffered.isEmpty()) return std::nullopt;
  qint64 end = 0;
  // The furthest end counts and gaps are ignored: [0, 10000] and [30000, 45000] of 60000 ms give
  // 0.75.
  for (const VideoRange& range : value.buffered) end = std::max(end, range.endMs);
  return std::clamp(double(end) / double(value.durationMs), 0.0, 1.0);
}

QString formatDuration(qint64 ms) {
  const qint64 total = std::max<qint64>(0, ms) / 1000;
  const qint64 hours = total / 3600, minutes = (total % 3600) / 60, seconds = total % 60;
  const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
  if (hours > 0) return QString::number(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(seconds);
  return two(minutes) + QLatin1Char(':') + two(seconds);
}

QString loadingText(std::optional<double> fraction) {
  const QString label = translate(QStringLiteral("Loading video…"));
  if (!fraction) return label;
  const long percent = std::lround(*fraction * 100.0);
  // Rounded first: 0.004 shows no number, 0.006 shows 1%.
  return percent >= 1 ? label + QLatin1Char(' ') + QString::number(percent) + QLatin1Char('%') : label;
}

StallWatch::Check StallWatch::check(const VideoPlayerValue& value, qint64 nowMs) {
  if (value.positionMs != lastPositionMs) {
    lastPositionMs = value.positionMs;
    lastMovementMs = nowMs;
  }
  // A finished video stands still rightly, so the wish ends before the stall test.
  if (value.completed || (value.durationMs > 0 && value.positionMs >= value.durationMs)) wantsToPlay = false;
  Check result;
  // With no movement seen yet, wanted playback counts as stalled at once. Otherwise, after
  // movement at 1000 ms, 1900 is not yet stalled and 1901 is.
  result.stalled = wantsToPlay && (!lastMovementMs || nowMs - *lastMovementMs > kStillMs);
  if (result.stalled && bufferedAheadMs(value) >= kResumeBufferMs &&
      (!lastResumeMs || nowMs - *lastResumeMs > kResumeEveryMs)) {
    // Remembered so that the next restart waits more than 3000 ms; the first needs no wait.
    lastResumeMs = nowMs;
    result.resume = true;
  }
  return result;
}

void StallWatch::reset() {
  wantsToPlay = false;
  lastPositionMs = 0;
  lastMovementMs.reset();
  lastResumeMs.reset();
}

}  // namespace tolvane::video_preview
