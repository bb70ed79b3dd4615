#pragma once

// A settings controller over a scripted recorder, file player and host channel, on the virtual clock, with
// the toasts it shows.

#include <gtest/gtest.h>

#include "../../services/sip/audio_device_fakes.h"
#include "cache/cache_datasource.h"
#include "cache/memory_secure_backend.h"
#include "core/clock.h"
#include "core/registry.h"
#include "mic_test_fakes.h"
#include "presentation/screens/preferences/settings_controller.h"
#include "support/test_environment.h"

namespace tolvane::test {

class MicTestController : public ::testing::Test {
 protected:
  void SetUp() override {
    Registry& r = Registry::instance();
    r.put<CacheDatasource>(new CacheDatasource(testRoot() + "/store.json", std::make_unique<MemorySecureBackend>(secrets)),
                           {}, RegistryScope::Process);
    r.put<ToastPresenter>(toasts, {}, RegistryScope::Process);
    host.list = QVariantList{hostEndpoint("micA", "audioinput", "Desk Mic", true),
                             hostEndpoint("spkA", "audiooutput", "Speakers", true),
                             hostEndpoint("spkB", "audiooutput", "Headset")};
    devices = std::make_unique<AudioDeviceService>(std::make_unique<FakeAudioEngine>(), host.call());
    controller = std::make_unique<SettingsController>(SettingsController::Parts{
        *devices, callStatus,
        [this] {
          auto made = std::make_unique<FakeRecorder>();
          made->inputs = {{"micA", "Desk Mic"}};
          recorder = made.get();
          if (prepare) prepare(*recorder);
          return made;
        },
        [this] {
          auto made = std::make_unique<NotingPlayer>();
          player = made.get();
          return made;
        }});
    // The first listing waits for the device names (a pause on the clock).
    pass(400);
    ASSERT_FALSE(devices->isRefreshing());
  }
  void TearDown() override {
    if (recorder) recorder->release();
    pass(5000);
    controller.reset();
    pass(5000);
    devices.reset();
    Registry::instance().remove<ToastPresenter>();
    Registry::instance().reset();
  }

  // Lets `ms` of the virtual clock pass, delivering what each step posts.
  void pass(qint64 ms) {
    settleAsTimePasses([this](qint64 step) { clock->advance(step); }, ms);
  }
  // A recording of `bytes` bytes, stopped by the user.
  void record(qsizetype bytes) {
    [[maybe_unused]] auto starting = controller->startRecording();
    settleEvents();
    ASSERT_TRUE(controller->isRecording());
    recorder->send(bytes);
    [[maybe_unused]] auto stopping = controller->stopMicTest();
    pass(400);
  }
  int hostCalls(const QString& method) const { return int(host.methods.count(method)); }

  ScopedVirtualClock clock;
  std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
  NotedToasts* toasts = new NotedToasts;
  FakeAudioHost host;
  Observable<CallStatus> callStatus{CallStatus::Idle};
  std::unique_ptr<AudioDeviceService> devices;
  std::unique_ptr<SettingsController> controller;
  std::function<void(FakeRecorder&)> prepare;
  FakeRecorder* recorder = nullptr;
  NotingPlayer* player = nullptr;
};

}  // namespace tolvane::test
