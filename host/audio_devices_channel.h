#pragma once

// The host's side of the audio devices channel: the machine's microphones and speakers from the media
// layer's device list (so the ids are the ones the calls use), and the application's recorded clip played on
// one chosen speaker with a "playbackFinished" call back when it ends. One clip plays at a time: a new
// "play" or a "stop" silences the current one, which then reports nothing.

#include <QVariantList>

#include "host/host_method_channel.h"
#include "platform/media/clip_player.h"

namespace tolvane::host {

// The device maps of "list": microphones first, then speakers, each with
// id, label, kind ("audioinput" / "audiooutput"), isDefault, halId (the id again) and manufacturer ("").
QVariantList listAudioDevices();

class AudioDevicesChannel {
 public:
  explicit AudioDevicesChannel(HostMethodChannel& channel);
  // Silences the clip and joins every playback worker; later calls are answered "not implemented".
  ~AudioDevicesChannel();

 private:
  void handle(const QString& method, const QVariant& arguments, const MethodResult& result);
  bool play(const QString& path, const QString& deviceId);

  HostMethodChannel& channel_;
  media::ClipPlayer player_;
};

}  // namespace tolvane::host
