/*
 * Keeps the device lists, the user's microphone and speaker choices and the media engine's routing
 * in step. A refresh probes for names, asks the host for endpoints, publishes the lists, migrates
 * saved choices and then selects the routes; device changes and start-up both lead there. Input
 * and output share their code through two Side records, where an empty selection means following
 * the system default and applied holds the engine id last accepted. Coroutines that wait take a
 * lifetime token first and touch no member once it has ended.
 */
#include "services/sip/audio_device_service.h"

#include "cache/cache_datasource.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "core/async.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"

namespace tolvane {

namespace ad = audio_devices;

namespace {

QString systemDefault() { return translate(QStringLiteral("systemDefault")); }

// A missing entry or one that is not a string reads as empty, which means the system default.
QString readStored(const QString& key) {
  const std::optional<Json> stored = CacheDatasource::instance().read(key);
  return stored && stored->is_string() ? QString::fromStdString(stored->get<std::string>()) : QString();
}

}  // namespace

// With no host function every host call answers with a failure, so the lists come from the engine
// alone.
AudioDeviceService::AudioDeviceService() : AudioDeviceService(std::make_unique<RtcAudioDeviceEngine>(), {}) {}

// Each Side points at this object's own observables, so the shared code below can change a
// selection or a list without knowing which direction it serves.
AudioDeviceService::AudioDeviceService(std::unique_ptr<AudioDeviceEngine> engine, HostCall host)
    : engine_(std::move(engine)), host_(std::move(host)) {
  input_ = Side{audioInputKind(), QString::fromLatin1(kInputKey), "mic", "input", &inputDevices, &selectedInputId, {}, {}, {}};
  output_ = Side{audioOutputKind(), QString::fromLatin1(kOutputKey), "speaker", "output", &outputDevices,
                 &selectedOutputId, {}, {}, {}};
}

AudioDeviceService::~AudioDeviceService() {
  // A listing paused on a timer that goes with the service would stay suspended for good: it is woken now
  // and ends at its next check.
  lifetime_.end();
  // The handles move to a local list first, so nothing a resumed coroutine does to paused_ can
  // disturb the loop.
  const std::vector<std::coroutine_handle<>> paused = std::move(paused_);
  for (const std::coroutine_handle<> handle : paused) handle.resume();
}

void AudioDeviceService::Pause::await_suspend(std::coroutine_handle<> handle) {
  service->paused_.push_back(handle);
  singleShot(ms, service, [service = service, handle] {
    // The handle leaves the list before it is resumed; otherwise the destructor could resume it a
    // second time.
    std::erase(service->paused_, handle);
    handle.resume();
  });
}

AudioDeviceService& AudioDeviceService::instance() { return Registry::instance().service<AudioDeviceService>(); }

void AudioDeviceService::handleHostCall(const QString& method) {
  if (method == QLatin1String("devicesChanged")) {
    // A burst of changes (a headset brings a microphone and a speaker) makes one refresh.
    debounce_.start(200, [self = QPointer<AudioDeviceService>(this)] {
      // The service may be gone by the time the 200 ms have passed.
      if (!self) return;
      [[maybe_unused]] auto refreshing = self->refreshDevices(true);
    });
  } else if (method == QLatin1String("playbackFinished")) {
    // The callback is taken out and the member emptied before the call, so it runs once and may
    // itself set a new onClipFinished for the next clip.
    const std::function<void()> finished = std::move(onClipFinished);
    onClipFinished = nullptr;
    if (finished) finished();
  }
}

QCoro::Task<> AudioDeviceService::ensureInitialized() {
  if (started_) co_return;
  // Set before the first wait, so an overlapping call neither reads the store nor connects the
  // signal again. Such a call returns at once, without waiting for the first refresh.
  started_ = true;
  // The saved ids must be in place before the refresh, because publishing migrates them to the new
  // list.
  selectedInputId.set(readStored(input_.storeKey));
  selectedOutputId.set(readStored(output_.storeKey));
  connect(engine_.get(), &AudioDeviceEngine::deviceChange, this,
          [this] { [[maybe_unused]] auto refreshing = refreshDevices(true); });
  co_await refreshDevices(true);
}

// One refresh runs at a time. Requests that arrive meanwhile leave a mark and return at once, and
// the running call makes one more pass for them: three requests during a pass cause one extra
// pass, which applies the selection if at least one of them asked for it.
QCoro::Task<> AudioDeviceService::refreshDevices(bool applySelection) {
  if (running_) {
    pending_ = true;
    pendingSelection_ = pendingSelection_ || applySelection;
    co_return;
  }
  const Lifetime::Token alive = lifetime_.token();
  bool apply = applySelection;
  for (;;) {
    running_ = true;
    isRefreshing.set(true);
    std::optional<QString> failure;
    try {
      co_await refreshOnce(apply);
    } catch (const std::exception& e) {
      failure = describeException(e);
    }
    // The service may have been destroyed during the wait; from here on members may be used again,
    // while failure is a local and survives either way.
    if (!alive) co_return;
    if (failure) logError(QStringLiteral("[AudioDevice] refreshDevices failed"), {.error = failure});
    isRefreshing.set(false);
    running_ = false;
    if (!pending_) co_return;
    // The marks are read and cleared before the next pass, so a request arriving during that pass
    // is noticed as a new one.
    apply = pendingSelection_;
    pending_ = false;
    pendingSelection_ = false;
  }
}

QCoro::Task<> AudioDeviceService::refreshOnce(bool applySelection) {
  const Lifetime::Token alive = lifetime_.token();
  // This comes before the enumeration below, since labels may be blank until a capture has been
  // opened and matching by name needs them.
  co_await ensureDeviceLabels();
  if (!alive) co_return;
  const QList<OsAudioDevice> host = co_await nativeDevices();
  if (!alive) co_return;
  publish(host, engine_->enumerateDevices());
  if (applySelection) {
    // Neither call waits for anything, so no further lifetime check is needed before the log line.
    co_await applyPreferredOutput();
    co_await applyPreferredInput();
  }
  logInfo(QStringLiteral("[AudioDevice] mics=") + describe(inputDevices.value()) + QStringLiteral(" speakers=") +
          describe(outputDevices.value()) + QStringLiteral(" using mic=") + selectedInputLabel() +
          QStringLiteral(" speaker=") + selectedOutputLabel());
}

// Runs its probe until one attempt has finished. A failed attempt counts as finished too, so a
// machine that refuses capture is not asked again at every refresh.
QCoro::Task<> AudioDeviceService::ensureDeviceLabels() {
  if (probed_) co_return;
  const Lifetime::Token alive = lifetime_.token();
  std::optional<QString> failure;
  try {
    const QList<AudioDevice> devices = engine_->enumerateDevices();
    bool unnamed = false;
    bool microphone = false;
    for (const AudioDevice& d : devices) {
      if (d.kind != audioInputKind() && d.kind != audioOutputKind()) continue;
      unnamed = unnamed || d.label.trimmed().isEmpty();
      microphone = microphone || d.kind == audioInputKind();
    }
    // A list with no microphone at all is treated like one with blank labels, as both can come
    // from capture not being open yet.
    if (unnamed || !microphone) {
      // Names show only once capture was allowed: a short capture opens them.
      const QVariantMap constraints{{QStringLiteral("audio"), true}, {QStringLiteral("video"), false}};
      co_await engine_->openAndCloseCapture(constraints);
      if (!alive) co_return;
      // Waits 300 ms after the capture before the caller lists the devices again.
      co_await pause(300);
    }
  } catch (const std::exception& e) {
    failure = describeException(e);
  }
  if (!alive) co_return;
  if (failure) logError(QStringLiteral("[AudioDevice] label probe failed: ") + *failure);
  probed_ = true;
}

// Turns the host's callback into something to await. Failure arrives as a text in the answer, so
// callers check answer.failure.
QCoro::Task<AudioDeviceService::HostAnswer> AudioDeviceService::callHost(QString method, QVariant arguments) {
  if (!host_) co_return HostAnswer{QStringLiteral("no host channel"), {}};
  // The answer is shared with the callback, so a reply that comes after this coroutine has gone
  // still writes to live memory.
  auto answer = std::make_shared<HostAnswer>();
  const Completion done;
  host_(method, arguments, [answer, done](std::optional<QString> failure, QVariant value) {
    *answer = HostAnswer{std::move(failure), std::move(value)};
    done.complete();
  });
  co_await done;
  HostAnswer result = *answer;
  co_return result;
}

// A failed listing gives an empty list, which makes publish fall back to the engine's devices.
QCoro::Task<QList<OsAudioDevice>> AudioDeviceService::nativeDevices() {
  const HostAnswer answer = co_await callHost(QStringLiteral("list"), {});
  QList<OsAudioDevice> out;
  if (answer.failure) {
    logError(QStringLiteral("[AudioDevice] native list failed: ") + *answer.failure);
    co_return out;
  }
  for (const QVariant& element : answer.value.toList()) {
    if (element.typeId() != QMetaType::QVariantMap) continue;
    const OsAudioDevice device = OsAudioDevice::fromMap(element.toMap());
    // An endpoint without an id cannot be selected and one without a label cannot be shown, so
    // both are left out.
    if (!device.id.isEmpty() && !device.label.isEmpty()) out << device;
  }
  co_return out;
}

void AudioDeviceService::publish(const QList<OsAudioDevice>& host, const QList<AudioDevice>& webRtc) {
  // The lookup maps are replaced before the lists are set, so whoever reacts to a new list already
  // finds the ids and makers that belong to it.
  PublishedAudioDevices published = ad::publish(host, webRtc);
  webRtcIds_ = std::move(published.webRtcIds);
  halIds_ = std::move(published.halIds);
  manufacturers_ = std::move(published.manufacturers);
  inputDevices.set(published.inputs);
  outputDevices.set(published.outputs);
  for (Side* side : {&input_, &output_}) {
    const QString migrated = ad::migrateSaved(side->selected->value(), side->kind, side->devices->value(),
                                              ad::ofKind(webRtc, side->kind), halIds_);
    saveSelection(*side, migrated);
  }
  // This follows the migration because it depends on whether the selection is now empty.
  noteDefaultChange(input_);
  noteDefaultChange(output_);
}

void AudioDeviceService::saveSelection(Side& side, const QString& value) {
  // An unchanged choice is not written again, so an ordinary refresh leaves the store alone.
  if (side.selected->value() == value) return;
  side.selected->set(value);
  if (value.isEmpty()) side.cachedLabel.clear();
  CacheDatasource::instance().write(side.storeKey, Json(value.toStdString()));
}

// Notices when the system default moves. If it goes from A to B while the selection is empty,
// applied is reset and the next selection reaches the engine; with an explicit choice the route
// stays. A list becoming empty counts as a change too.
void AudioDeviceService::noteDefaultChange(Side& side) {
  const std::optional<AudioDevice> preferred = ad::preferredDefault(side.devices->value());
  const std::optional<QString> id = preferred ? std::optional<QString>(preferred->deviceId) : std::nullopt;
  if (id == side.lastDefault) return;
  side.lastDefault = id;
  // Following the system default: the new default must be selected at the next apply.
  if (side.selected->value().isEmpty()) side.applied.reset();
}

// A chosen device that is not listed gives no value rather than the default, so the caller can
// tell an absent choice from following the system.
std::optional<AudioDevice> AudioDeviceService::deviceFor(const Side& side) const {
  const QString chosen = side.selected->value();
  if (chosen.isEmpty()) return ad::preferredDefault(side.devices->value());
  for (const AudioDevice& d : side.devices->value())
    if (d.deviceId == chosen) return d;
  return std::nullopt;
}

// Lists the ids the engine may know the device by, the likeliest first and without blanks or
// repeats: engine id "7", halId "7" and published id "x" give "7", "x".
QStringList AudioDeviceService::candidates(const Side& side) const {
  const std::optional<AudioDevice> device = deviceFor(side);
  if (!device) return {};
  const QString key = ad::deviceKey(side.kind, device->deviceId);
  QStringList out;
  for (const QString& id : {webRtcIds_.value(key), halIds_.value(key), device->deviceId})
    if (!id.isEmpty() && !out.contains(id)) out << id;
  return out;
}

// Reports the accepted id while it still belongs to the current device, else the first candidate.
// With no candidates the result is empty.
QString AudioDeviceService::activeId(const Side& side) const {
  const QStringList ids = candidates(side);
  if (side.applied && !side.applied->isEmpty() && ids.contains(*side.applied)) return *side.applied;
  return ids.value(0);
}

// Leaves the engine alone when the current route already fits. Otherwise it tries the candidates
// in order, and one that throws just leads on to the next.
void AudioDeviceService::selectWebRtc(Side& side) {
  const QStringList ids = candidates(side);
  if (side.applied && !side.applied->isEmpty() && ids.contains(*side.applied)) return;
  std::optional<QString> lastError;
  for (const QString& id : ids) {
    try {
      if (&side == &input_)
        engine_->selectAudioInput(id);
      else
        engine_->selectAudioOutput(id);
      side.applied = id;
      logInfo(QStringLiteral("[AudioDevice] %1 route=%2").arg(QLatin1String(side.name), id));
      return;
    } catch (const std::exception& e) {
      lastError = describeException(e);
    }
  }
  // Reached when every candidate failed or there was none. Clearing applied makes the next call
  // try again.
  side.applied.reset();
  if (lastError)
    logError(QStringLiteral("[AudioDevice] apply %1 failed: %2").arg(QLatin1String(side.flow), *lastError));
}

QCoro::Task<> AudioDeviceService::applyPreferredDevices() {
  const Lifetime::Token alive = lifetime_.token();
  co_await ensureInitialized();
  if (!alive) co_return;
  co_await applyPreferredOutput();
  co_await applyPreferredInput();
}

QCoro::Task<> AudioDeviceService::applyPreferredInput() {
  selectWebRtc(input_);
  co_return;
}

QCoro::Task<> AudioDeviceService::applyPreferredOutput() {
  selectWebRtc(output_);
  co_return;
}

// Stores and applies a choice made by the user. An id that is not in the list is still stored,
// with the id itself as its label until a name is found.
QCoro::Task<> AudioDeviceService::select(Side& side, QString deviceId) {
  side.selected->set(deviceId);
  if (deviceId.isEmpty()) {
    side.cachedLabel.clear();
  } else {
    side.cachedLabel = deviceId;
    for (const AudioDevice& d : side.devices->value())
      if (d.deviceId == deviceId) {
        side.cachedLabel = displayName(d);
        break;
      }
  }
  CacheDatasource::instance().write(side.storeKey, Json(deviceId.toStdString()));
  // Forgetting the accepted id makes selectWebRtc call the engine even when the same device is
  // chosen again.
  side.applied.reset();
  selectWebRtc(side);
  logInfo(QStringLiteral("[AudioDevice] %1 selected: %2")
              .arg(QLatin1String(side.name), selectedLabel(side)));
  co_return;
}

QCoro::Task<> AudioDeviceService::selectInput(QString deviceId) { return select(input_, std::move(deviceId)); }
QCoro::Task<> AudioDeviceService::selectOutput(QString deviceId) { return select(output_, std::move(deviceId)); }

std::optional<AudioDevice> AudioDeviceService::effectiveInput() const { return deviceFor(input_); }
std::optional<AudioDevice> AudioDeviceService::effectiveOutput() const { return deviceFor(output_); }
QString AudioDeviceService::effectiveInputId() const { return activeId(input_); }
QString AudioDeviceService::effectiveOutputId() const { return activeId(output_); }

// With id "7" the audio part is {"optional": [{"sourceId": "7"}]}, a preference and not a demand;
// with no id it is plain true and the engine picks the microphone.
QVariantMap AudioDeviceService::buildMediaConstraints() const {
  const QString id = effectiveInputId();
  const QVariant audio = id.isEmpty()
                             ? QVariant(true)
                             : QVariant(QVariantMap{{QStringLiteral("optional"),
                                                     QVariantList{QVariantMap{{QStringLiteral("sourceId"), id}}}}});
  return {{QStringLiteral("audio"), audio}, {QStringLiteral("video"), false}};
}

// The name depends on the other devices in the list, so the same device may gain or lose a suffix
// when a namesake comes or goes.
QString AudioDeviceService::displayName(const AudioDevice& device) const {
  const QList<AudioDevice>& list = device.kind == audioOutputKind() ? outputDevices.value() : inputDevices.value();
  return ad::displayName(device, list, manufacturers_);
}

// A label that already names the default is shown alone, which avoids saying it twice. Otherwise
// the device follows the translated words, as in "System default · USB Headset".
QString AudioDeviceService::defaultCaption(const Side& side) const {
  const std::optional<AudioDevice> preferred = ad::preferredDefault(side.devices->value());
  if (!preferred) return systemDefault();
  if (ad::labelNamesDefault(preferred->label)) return displayName(*preferred);
  return systemDefault() + QStringLiteral(" · ") + displayName(*preferred);
}

// Refreshes cachedLabel while the chosen device is listed, so that its last known name can still
// be shown after it is unplugged.
QString AudioDeviceService::selectedLabel(Side& side) {
  const QString chosen = side.selected->value();
  if (chosen.isEmpty()) return defaultCaption(side);
  for (const AudioDevice& d : side.devices->value()) {
    if (d.deviceId != chosen) continue;
    side.cachedLabel = displayName(d);
    return side.cachedLabel;
  }
  return side.cachedLabel.isEmpty() ? systemDefault() : side.cachedLabel;
}

QString AudioDeviceService::selectedInputLabel() { return selectedLabel(input_); }
QString AudioDeviceService::selectedOutputLabel() { return selectedLabel(output_); }
QString AudioDeviceService::defaultInputCaption() const { return defaultCaption(input_); }
QString AudioDeviceService::defaultOutputCaption() const { return defaultCaption(output_); }

// Writes a log text such as "*USB Headset[7]", where the star marks the system default and the
// brackets hold the engine's id, or the published id if none is known.
QString AudioDeviceService::describe(const QList<AudioDevice>& devices) const {
  if (devices.isEmpty()) return QStringLiteral("none");
  QStringList parts;
  for (const AudioDevice& d : devices) {
    const QString engineId = webRtcIds_.value(ad::deviceKey(d.kind, d.deviceId), d.deviceId);
    parts << (d.groupId == QLatin1String("default") ? QStringLiteral("*") : QString()) + displayName(d) +
                 QLatin1Char('[') + engineId + QLatin1Char(']');
  }
  return parts.join(QStringLiteral(", "));
}

// Sends the host the published id, not the engine's. When no speaker is effective, including a
// chosen one that is not listed, the id is empty. False tells the caller that the host did not
// play the clip.
QCoro::Task<bool> AudioDeviceService::tryPlayOnSelectedOutput(QString path) {
  const std::optional<AudioDevice> speaker = effectiveOutput();
  const QVariantMap arguments{{QStringLiteral("path"), path},
                              {QStringLiteral("deviceId"), speaker ? speaker->deviceId : QString()}};
  const HostAnswer answer = co_await callHost(QStringLiteral("play"), arguments);
  if (!answer.failure) co_return true;
  logError(QStringLiteral("[AudioDevice] clip playback failed: ") + *answer.failure);
  co_return false;
}

// The answer is dropped, so a failed stop is neither logged nor reported.
QCoro::Task<> AudioDeviceService::stopClip() {
  const HostAnswer ignored = co_await callHost(QStringLiteral("stop"), {});
  Q_UNUSED(ignored);
}

}  // namespace tolvane
