#include "host/win32/audio_devices_channel_win32.h"

#include "platform/media/win32/wasapi_clip_output.h"

namespace tolvane::host::win32 {
namespace {

using media::win32::AudioEndpoint;

struct AudioDevicesHolder {
  HWND window = nullptr;
  std::function<std::vector<AudioEndpoint>()> endpoints;
  std::unique_ptr<media::win32::ClipOutput> output;
  // Declared after the output it plays on, so its workers are joined before the output goes.
  std::unique_ptr<AudioClips> clips;
  std::unique_ptr<HostChannel> channel;

  void handle(const std::string& method, const ChannelValue& arguments, MethodResult result) {
    if (method == "list") {
      result.success(listAudioDevices(endpoints()));
    } else if (method == "play") {
      // A missing path leaves the clip that plays alone; any other refusal has silenced it already.
      if (clips->play(readStringArgument(arguments, "path"), readStringArgument(arguments, "deviceId"))) {
        result.success();
      } else {
        result.error(kPlaybackFailedCode, kPlaybackFailedMessage);
      }
    } else if (method == "stop") {
      clips->stop();
      result.success();
    } else {
      result.notImplemented();
    }
  }
};

std::unique_ptr<AudioDevicesHolder>& audioHolder() {
  static std::unique_ptr<AudioDevicesHolder> holder;
  return holder;
}

}  // namespace

ChannelValue makeDeviceMap(const AudioEndpoint& endpoint) {
  return ChannelMap{
      {"id", endpoint.id},
      {"label", endpoint.label},
      {"kind", endpoint.input ? "audioinput" : "audiooutput"},
      {"isDefault", endpoint.isDefault},
      {"halId", endpoint.id},
      {"manufacturer", ""},
  };
}

ChannelValue listAudioDevices(const std::vector<AudioEndpoint>& endpoints) {
  ChannelList devices;
  for (const AudioEndpoint& endpoint : endpoints) devices.push_back(makeDeviceMap(endpoint));
  return devices;
}

std::string readStringArgument(const ChannelValue& arguments, std::string_view key) {
  const ChannelValue* value = arguments.find(key);
  const auto* text = value != nullptr ? value->as<std::string>() : nullptr;
  return text != nullptr ? *text : std::string();
}

void registerAudioDevicesChannel(EngineMessenger& messenger, HWND window, AudioDevicesBackend backend) {
  // The clip of the channel held before is silenced and its worker joined before the new one opens.
  releaseAudioDevicesChannel();
  auto holder = std::make_unique<AudioDevicesHolder>();
  holder->window = window;
  holder->endpoints = backend.endpoints ? std::move(backend.endpoints) : &media::win32::listAudioEndpoints;
  holder->output = backend.output ? std::move(backend.output) : std::make_unique<media::win32::WasapiClipOutput>();
  auto deviceExists =
      backend.deviceExists ? std::move(backend.deviceExists) : std::function(&media::win32::audioEndpointExists);
  holder->clips = std::make_unique<AudioClips>(*holder->output, window, std::move(deviceExists));
  holder->channel = messenger.createChannel(kAudioDevicesChannelName);
  holder->channel->setMethodCallHandler(
      [self = holder.get()](const std::string& method, const ChannelValue& arguments, MethodResult result) {
        self->handle(method, arguments, std::move(result));
      });
  audioHolder() = std::move(holder);
}

void releaseAudioDevicesChannel() {
  auto& holder = audioHolder();
  if (holder == nullptr) return;
  // The channel closes first, so no call arrives while the player goes.
  holder->channel.reset();
  holder->clips.reset();
  holder.reset();
}

bool notifyPlaybackFinished(const MSG& message) {
  if (message.message != kPlaybackFinishedMessage) return false;
  const auto& holder = audioHolder();
  // A report addressed to another window belongs to a channel registered before this one.
  if (holder != nullptr && holder->channel != nullptr && message.hwnd == holder->window &&
      holder->clips->takePlaybackFinished(message)) {
    holder->channel->invokeMethod("playbackFinished", ChannelValue{});
  }
  return true;
}

}  // namespace tolvane::host::win32
