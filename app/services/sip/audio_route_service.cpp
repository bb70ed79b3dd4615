/*
 * Passes a call's audio setup to one stored callable, by default the device service's
 * `applyPreferredDevices`; `prepareForCall` also raises the speaker flag before it waits.
 */
#include "services/sip/audio_route_service.h"

#include "core/registry.h"
#include "services/sip/audio_device_service.h"

namespace tolvane {

AudioRouteService::AudioRouteService()
    : AudioRouteService([]() -> QCoro::Task<> { co_await AudioDeviceService::instance().applyPreferredDevices(); }) {}

AudioRouteService::AudioRouteService(ApplyDevices applyDevices) : applyDevices_(std::move(applyDevices)) {}

AudioRouteService& AudioRouteService::instance() { return Registry::instance().service<AudioRouteService>(); }

QCoro::Task<> AudioRouteService::prepareForCall() {
  isSpeakerOn.set(true);
  co_await applyChosenDevices();
}

QCoro::Task<> AudioRouteService::applyChosenDevices() {
  // A copy: the service may be replaced while the devices are applied.
  const ApplyDevices apply = applyDevices_;
  // A coroutine lambda reads its captures through the callable, so `apply` has to outlive the
  // awaited task.
  QCoro::Task<> applying = apply();
  co_await std::move(applying);
}

}  // namespace tolvane
