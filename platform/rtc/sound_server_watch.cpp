#include "platform/rtc/sound_server_watch.h"

#include <pulse/pulseaudio.h>

#include "platform/rtc/gst_support.h"

namespace tolvane::rtc {

// Each runs on libpulse's thread with its loop locked, so none runs while the watch is being taken down.
struct SoundServerWatch::Callbacks {
  static void state(pa_context* context, void* data) {
    auto* self = static_cast<SoundServerWatch*>(data);
    const pa_context_state_t state = pa_context_get_state(context);
    // A server that went away says nothing more: what it said last is no longer known to hold.
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) self->forgetDefaults();
    if (state != PA_CONTEXT_READY) return;
    pa_context_set_subscribe_callback(context, &Callbacks::event, self);
    // Devices coming and going reach the lists through GStreamer's monitor already; the server's own events
    // carry the defaults.
    if (pa_operation* op = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
      pa_operation_unref(op);
    self->askServerInfo();
  }

  static void event(pa_context*, pa_subscription_event_type_t type, uint32_t, void* data) {
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER)
      static_cast<SoundServerWatch*>(data)->askServerInfo();
  }

  static void serverInfo(pa_context*, const pa_server_info* info, void* data) {
    if (!info) return;
    static_cast<SoundServerWatch*>(data)->takeDefaults(info->default_source_name, info->default_sink_name);
  }
};

SoundServerWatch::SoundServerWatch(QObject* parent) : QObject(parent) {}

SoundServerWatch::~SoundServerWatch() {
  if (!loop_) return;
  pa_threaded_mainloop_lock(loop_);
  if (info_) {
    pa_operation_cancel(info_);
    pa_operation_unref(info_);
    info_ = nullptr;
  }
  if (context_) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  pa_threaded_mainloop_unlock(loop_);
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

void SoundServerWatch::start() {
  if (loop_) return;
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) return;
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Tolvane");
  if (!context_) return;
  pa_context_set_state_callback(context_, &Callbacks::state, this);
  // The server the session names (PULSE_SERVER, the user's runtime folder); never one started for us.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
  pa_threaded_mainloop_start(loop_);
}

std::optional<QString> SoundServerWatch::defaultSource() const {
  const std::lock_guard lock(mutex_);
  return source_;
}

std::optional<QString> SoundServerWatch::defaultSink() const {
  const std::lock_guard lock(mutex_);
  return sink_;
}

void SoundServerWatch::askServerInfo() {
  if (info_) pa_operation_unref(info_);
  info_ = pa_context_get_server_info(context_, &Callbacks::serverInfo, this);
}

void SoundServerWatch::takeDefaults(const char* source, const char* sink) {
  const QString newSource = QString::fromUtf8(source ? source : "");
  const QString newSink = QString::fromUtf8(sink ? sink : "");
  {
    const std::lock_guard lock(mutex_);
    if (source_ == newSource && sink_ == newSink) return;
    source_ = newSource;
    sink_ = newSink;
  }
  announce();
}

void SoundServerWatch::forgetDefaults() {
  const std::lock_guard lock(mutex_);
  source_.reset();
  sink_.reset();
}

void SoundServerWatch::announce() {
  postToQt(this, [this] { Q_EMIT changed(); });
}

}  // namespace tolvane::rtc
