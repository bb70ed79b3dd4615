/*
 * Lets a case play both sides of the service in memory. The case sets devices and reply values;
 * the service reads them through the engine's overrides or the callable from call(), which record
 * what arrives. Host replies run inside the call itself unless holdList parks the "list" ones for
 * releaseLists(). The callable points back at its FakeAudioHost, so that object must outlive the
 * service holding it.
 */
#pragma once

// A media engine and a host channel that the audio device service's cases script: the devices each side
// reports, the ids the engine refuses, a "list" reply that can be held back, and every call they received.

#include "services/sip/audio_device_service.h"

#include <QVariantMap>

#include <stdexcept>

namespace tolvane::test {

inline AudioDevice webRtcDevice(const QString& id, const QString& kind, const QString& label) {
  return AudioDevice{id, kind, label, {}, false};
}

inline QVariantMap hostEndpoint(const QString& id, const QString& kind, const QString& label, bool isDefault = false,
                                const QString& halId = {}, const QString& manufacturer = {}) {
  return {{"id", id},       {"label", label}, {"kind", kind}, {"isDefault", isDefault},
          {"halId", halId}, {"manufacturer", manufacturer}};
}

class FakeAudioEngine : public AudioDeviceEngine {
 public:
  QList<AudioDevice> devices;
  QStringList refused;  // ids whose selection fails
  QStringList inputs;   // ids selected, in order
  QStringList outputs;
  int enumerations = 0;
  int captures = 0;

  QList<AudioDevice> enumerateDevices() override {
    ++enumerations;
    return devices;
  }
  QCoro::Task<> openAndCloseCapture(QVariantMap) override {
    ++captures;
    co_return;
  }
  void selectAudioInput(const QString& id) override { inputs << accept(id); }
  void selectAudioOutput(const QString& id) override { outputs << accept(id); }
  void plugged() { Q_EMIT deviceChange(); }

 private:
  // Throws before the caller appends, so inputs and outputs hold accepted ids only and a refused
  // attempt leaves no entry.
  QString accept(const QString& id) {
    if (refused.contains(id)) throw std::runtime_error(("NotFoundError: " + id).toStdString());
    return id;
  }
};

struct FakeAudioHost {
  QVariant list = QVariantList{};
  std::optional<QString> listFailure;
  std::optional<QString> playFailure;
  bool holdList = false;
  QList<AudioDeviceService::HostReply> heldLists;
  QStringList methods;
  QList<QVariant> arguments;

  AudioDeviceService::HostCall call() {
    return [this](const QString& method, const QVariant& args, AudioDeviceService::HostReply reply) {
      methods << method;
      arguments << args;
      if (method == QLatin1String("list")) {
        if (holdList) {
          heldLists << reply;
          return;
        }
        reply(listFailure, listFailure ? QVariant() : list);
      } else if (method == QLatin1String("play")) {
        reply(playFailure, {});
      } else {
        // Any method besides "list" and "play" fails with this text, "stop" included.
        reply(QStringLiteral("stop refused"), {});
      }
    };
  }
  void releaseLists() {
    // The replies are moved out first because running one can start another "list" call, which
    // appends to heldLists. With holdList still set, that new reply waits for the next release.
    const auto held = std::move(heldLists);
    heldLists.clear();
    for (const auto& reply : held) reply(std::nullopt, list);
  }
};

}  // namespace tolvane::test
