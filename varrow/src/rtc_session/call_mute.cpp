/*
 * Keeps one mute flag per media kind and works out from it, together with hold, whether the local
 * tracks are enabled. Muting and unmuting change the flags first, then bring the tracks into line
 * and emit an event, in that order, so listeners see the new state.
 */
#include "varrow/rtc_session/call_mute.h"

#include "varrow/core/logger.h"
#include "varrow/event_manager/events.h"

namespace varrow {

void CallMute::mute(bool audio, bool video) {
  logger().d(QStringLiteral("mute()"));
  bool changed = false;
  if (audio && !_audio) {
    _audio = true;
    changed = true;
  }
  if (video && !_video) {
    _video = true;
    changed = true;
  }
  // Muting what is already muted ends here, without an event.
  if (!changed) return;
  logger().d(QStringLiteral("session onmute"));
  applyMediaStatus();
  EventCallMuted event;
  event.session = _host.session();
  event.audio = audio;
  event.video = video;
  logger().d(QStringLiteral("emit \"muted\""));
  _host.emitEvent(event);
}

void CallMute::unmute(bool audio, bool video) {
  logger().d(QStringLiteral("unmute()"));
  bool changed = false;
  if (audio && _audio) {
    _audio = false;
    // During a local hold the flag is cleared but the track stays off and no event goes out; the
    // next applyMediaStatus without hold enables it.
    if (!_host.localHold()) {
      _toggle(QStringLiteral("audio"), false);
      changed = true;
    }
  }
  if (video && _video) {
    _video = false;
    if (!_host.localHold()) {
      _toggle(QStringLiteral("video"), false);
      changed = true;
    }
  }
  if (!changed) return;
  logger().d(QStringLiteral("session onunmute"));
  applyMediaStatus();
  EventCallUnmuted event;
  event.session = _host.session();
  // Reports what is unmuted now, not what was asked: unmute(true, false) with video never muted
  // gives video = true.
  event.audio = !_audio;
  event.video = !_video;
  logger().d(QStringLiteral("emit \"unmuted\""));
  _host.emitEvent(event);
}

void CallMute::applyMediaStatus() {
  const bool held = _host.held();
  _toggle(QStringLiteral("audio"), _audio || held);
  _toggle(QStringLiteral("video"), _video || held);
}

void CallMute::_toggle(const QString& kind, bool mute) {
  const tolvane::rtc::StreamPtr stream = _host.localStream();
  if (!stream) {
    logger().w(QStringLiteral("Went to mute %1 but local stream is null").arg(kind));
    return;
  }
  const auto tracks = kind == QLatin1String("audio") ? stream->audioTracks() : stream->videoTracks();
  if (tracks.isEmpty()) {
    logger().w(QStringLiteral("Went to toggle mute %1 but local stream has no %1 tracks").arg(kind));
    return;
  }
  for (const auto& track : tracks) track->setEnabled(!mute);
}

}  // namespace varrow
