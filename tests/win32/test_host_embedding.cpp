// The test host program's engine: the test embedding, its events written to the file named by
// TOLVANE_TEST_HOST_TRACE so that the test that started the program can follow its start-up. With
// TOLVANE_TEST_HOST_CLIP set, the engine then acts as the application once: it sets the badge, lists the
// audio devices and plays that clip (and a missing one) on the default speaker, tracing each reply.
#include <cstdlib>

#include "host/win32/host_startup.h"
#include "test_engine_embedding.h"

namespace tolvane::host::win32 {
namespace {

std::string describe(const MethodReply& reply) {
  switch (reply.kind) {
    case MethodReply::Kind::Success:
      return "success";
    case MethodReply::Kind::NotImplemented:
      return "not implemented";
    case MethodReply::Kind::Error:
      break;
  }
  return "error " + reply.errorCode + ": " + reply.errorMessage;
}

void actAsTheApplication(win32_test::TestEngineEmbedding& engine, const std::string& clip) {
  win32_test::TestChannels& channels = *engine.engines.front();
  engine.record("setBadge " + describe(channels.call(kDockBadgeChannelName, "setBadge", 5)));
  const MethodReply list = channels.call(kAudioDevicesChannelName, "list");
  engine.record("list " + describe(list) + (list.value.as<ChannelList>() != nullptr ? ", a list" : ", no list"));
  engine.record("play missing " + describe(channels.call(kAudioDevicesChannelName, "play",
                                                         ChannelMap{{"path", clip + ".missing"}, {"deviceId", ""}})));
  engine.record("play " + describe(channels.call(kAudioDevicesChannelName, "play",
                                                 ChannelMap{{"path", clip}, {"deviceId", ""}})));
}

}  // namespace

std::unique_ptr<EngineEmbedding> createEngineEmbedding() {
  const wchar_t* trace = _wgetenv(L"TOLVANE_TEST_HOST_TRACE");
  auto engine = std::make_unique<win32_test::TestEngineEmbedding>(trace != nullptr ? trace : L"");
  if (const wchar_t* clip = _wgetenv(L"TOLVANE_TEST_HOST_CLIP"); clip != nullptr && *clip != L'\0') {
    engine->afterFirstFrame = [&engine = *engine, path = wideToUtf8(clip)] { actAsTheApplication(engine, path); };
  }
  return engine;
}

}  // namespace tolvane::host::win32
