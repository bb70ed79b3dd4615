/*
 * Keeps one owned reference per label in a map and turns the channels' GLib signals into Qt
 * signals. Channels made by create() and those passed in from outside both go through adopt(),
 * which stores them and connects the handlers; send() looks a channel up by label, and release()
 * empties the map. The mutex guards only the map: closing and sending happen outside it, on
 * references held by the caller.
 */
#include "platform/rtc/data_channels.h"

#include "base/media_log.h"
#include "platform/rtc/gst_support.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

namespace tolvane::rtc {

namespace {

QString channelLabel(GstWebRTCDataChannel* channel) {
  // g_object_get hands out a newly allocated copy of a string property, hence the g_free.
  gchar* label = nullptr;
  g_object_get(channel, "label", &label, nullptr);
  const QString text = QString::fromUtf8(label);
  g_free(label);
  return text;
}

bool channelOpen(GstWebRTCDataChannel* channel) {
  GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
  g_object_get(channel, "ready-state", &state, nullptr);
  return state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN;
}

}  // namespace

DataChannels::DataChannels(GstElement* webrtc) : webrtc_(webrtc) {}

DataChannels::~DataChannels() = default;

void DataChannels::release() {
  // Swapping the map out under the lock lets the closing below run without it. A send() that comes
  // later finds no channel and returns false.
  std::map<QString, GstWebRTCDataChannel*> channels;
  {
    std::lock_guard lock(mutex_);
    channels.swap(channels_);
  }
  for (auto& [label, channel] : channels) {
    // Disconnected before the close, so closing no longer reaches the handlers that carry this
    // object as their data.
    g_signal_handlers_disconnect_by_data(channel, this);
    // Closed while its association still stands: the far end learns that the channel ends here, rather than
    // seeing the association fail under it when the transport goes.
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(channel, "ready-state", &state, nullptr);
    if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN || state == GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING)
      gst_webrtc_data_channel_close(channel);
    g_object_unref(channel);
  }
}

void DataChannels::create(const DataChannelInit& init) {
  GstStructure* options = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, gboolean(init.ordered), nullptr);
  // A negative maxRetransmits leaves the option out, so no limit is set; 0 is passed on and means
  // that a lost message is not sent again.
  if (init.maxRetransmits >= 0) gst_structure_set(options, "max-retransmits", G_TYPE_INT, init.maxRetransmits, nullptr);
  GstWebRTCDataChannel* channel = nullptr;
  // The signal returns a reference that belongs to the caller; adopt() takes it over, so there is
  // no unref here.
  g_signal_emit_by_name(webrtc_, "create-data-channel", init.label.toUtf8().constData(), options, &channel);
  gst_structure_free(options);
  if (!channel) {
    base::mediaLogger().w(QStringLiteral("[Rtc] data channel refused: %1").arg(init.label));
    return;
  }
  adopt(channel);
}

// Channel callbacks come on the SCTP threads: copy, then hop to the Qt thread.
void DataChannels::adopt(GstWebRTCDataChannel* channel) {
  const QString label = channelLabel(channel);
  {
    std::lock_guard lock(mutex_);
    // A new label gets a null slot. For a label already in use, the newer channel takes the slot
    // and the older one is disconnected and unreferenced, without being closed here.
    GstWebRTCDataChannel*& slot = channels_[label];
    if (slot) {
      g_signal_handlers_disconnect_by_data(slot, this);
      g_object_unref(slot);
    }
    slot = channel;
  }
  g_signal_connect(channel, "on-open", G_CALLBACK(+[](GstWebRTCDataChannel* c, gpointer d) {
                     auto* self = static_cast<DataChannels*>(d);
                     const QString label = channelLabel(c);
                     postToQt(self, [self, label] { Q_EMIT self->opened(label); });
                   }),
                   this);
  g_signal_connect(channel, "on-message-data", G_CALLBACK(+[](GstWebRTCDataChannel* c, GBytes* bytes, gpointer d) {
                     auto* self = static_cast<DataChannels*>(d);
                     gsize size = 0;
                     const auto* raw = static_cast<const char*>(bytes ? g_bytes_get_data(bytes, &size) : nullptr);
                     // A deep copy, since the GBytes is only lent for the length of the callback.
                     // An absent or empty message gives an empty array.
                     const QByteArray copy(raw, qsizetype(size));
                     const QString label = channelLabel(c);
                     postToQt(self, [self, label, copy] { Q_EMIT self->received(label, copy); });
                   }),
                   this);
  // Text arrives as its UTF-8 bytes through the same received() signal as binary data, so a
  // receiver cannot tell the two apart.
  g_signal_connect(channel, "on-message-string", G_CALLBACK(+[](GstWebRTCDataChannel* c, gchar* text, gpointer d) {
                     auto* self = static_cast<DataChannels*>(d);
                     const QByteArray copy(text ? text : "");
                     const QString label = channelLabel(c);
                     postToQt(self, [self, label, copy] { Q_EMIT self->received(label, copy); });
                   }),
                   this);
  // A channel may already be open when it is adopted, and on-open would then not fire for it.
  // Posting keeps the signal on the Qt thread, as in the handler.
  if (channelOpen(channel)) postToQt(this, [this, label] { Q_EMIT opened(label); });
}

bool DataChannels::send(const QString& label, const QByteArray& bytes) {
  GstWebRTCDataChannel* channel = nullptr;
  {
    std::lock_guard lock(mutex_);
    const auto it = channels_.find(label);
    // The extra reference keeps the channel alive after the lock is dropped, even if release() or
    // a replacement lets go of the map's own meanwhile.
    if (it != channels_.end()) channel = GST_WEBRTC_DATA_CHANNEL(g_object_ref(it->second));
  }
  if (!channel) return false;
  bool sent = false;
  if (channelOpen(channel)) {
    GBytes* data = g_bytes_new(bytes.constData(), gsize(bytes.size()));
    GError* error = nullptr;
    // True means the channel accepted the data, not that the far end has received it.
    sent = gst_webrtc_data_channel_send_data_full(channel, data, &error);
    if (error) {
      base::mediaLogger().w(
          QStringLiteral("[Rtc] data not sent on %1: %2").arg(label, QString::fromUtf8(error->message)));
      g_error_free(error);
    }
    g_bytes_unref(data);
  }
  g_object_unref(channel);
  return sent;
}

}  // namespace tolvane::rtc
