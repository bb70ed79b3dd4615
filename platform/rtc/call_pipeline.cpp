#include "platform/rtc/call_pipeline.h"

#include "base/media_log.h"
#include "platform/rtc/gst_support.h"
#include "platform/rtc/rtcp_goodbye.h"
#include "platform/rtc/ssrc_filter.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

namespace tolvane::rtc {

namespace {

QString escapeUserInfo(const QString& s) {
  gchar* e = g_uri_escape_string(s.toUtf8().constData(), nullptr, FALSE);
  const QString out = QString::fromUtf8(e);
  g_free(e);
  return out;
}

// "turn:host:port?transport=tcp" -> webrtcbin's "turn://user:pass@host:port?transport=tcp".
QString turnUri(const QString& url, const IceServer& server) {
  const int colon = url.indexOf(QLatin1Char(':'));
  const QString scheme = url.left(colon);
  QString rest = url.mid(colon + 1);
  if (rest.startsWith(QLatin1String("//"))) rest.remove(0, 2);
  return scheme + QStringLiteral("://") + escapeUserInfo(server.username) + QLatin1Char(':') +
         escapeUserInfo(server.credential) + QLatin1Char('@') + rest;
}

}  // namespace

CallPipeline buildCallPipeline(const Configuration& config, int serial) {
  CallPipeline call;
  call.pipeline = gst_pipeline_new(QByteArray("tolvane-call-" + QByteArray::number(serial)).constData());
  GstElement* webrtc = call.webrtc = makeElement("webrtcbin", "webrtc");
  g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", guint(config.jitterBufferMs),
               nullptr);
  if (config.iceTransportPolicy == IceTransportPolicy::Relay) {
    g_object_set(webrtc, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY, nullptr);
  }
  GObject* ice = nullptr;
  g_object_get(webrtc, "ice-agent", &ice, nullptr);
  if (ice) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "ice-tcp")) {
      g_object_set(ice, "ice-tcp", gboolean(config.tcpCandidates), nullptr);
    }
    GObject* agent = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) g_object_get(ice, "agent", &agent, nullptr);
    if (agent) {
      // Keepalives that expect an answer, so a far end that vanished turns the connection to failed;
      // and no UPnP search on every call.
      g_object_set(agent, "keepalive-conncheck", TRUE, "upnp", FALSE, nullptr);
      g_object_unref(agent);
    }
    for (const QString& address : config.localAddresses) {
      gboolean ok = FALSE;
      g_signal_emit_by_name(ice, "add-local-ip-address", address.toUtf8().constData(), &ok);
      if (!ok) base::mediaLogger().w(QStringLiteral("[Rtc] local address refused: %1").arg(address));
    }
    g_object_unref(ice);
  }
  for (const IceServer& server : config.iceServers) {
    for (const QString& url : server.urls) {
      if (url.startsWith(QLatin1String("stun:"))) {
        g_object_set(webrtc, "stun-server", QString(QStringLiteral("stun://") + url.mid(5)).toUtf8().constData(),
                     nullptr);
      } else if (url.startsWith(QLatin1String("turn:")) || url.startsWith(QLatin1String("turns:"))) {
        gboolean ok = FALSE;
        g_signal_emit_by_name(webrtc, "add-turn-server", turnUri(url, server).toUtf8().constData(), &ok);
        if (!ok) base::mediaLogger().w(QStringLiteral("[Rtc] TURN server refused: %1").arg(url));
      }
    }
  }
  call.echoProbeName = QStringLiteral("tolvane-echo-%1").arg(serial);
  call.echoProbe = makeElement("webrtcechoprobe", call.echoProbeName.toUtf8().constData());
  gst_bin_add_many(GST_BIN(call.pipeline), webrtc, call.echoProbe, nullptr);
  return call;
}

namespace {

bool callPipelineAdmitsBuffer(SsrcFilter& filter, GstBuffer* buffer) {
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return false;
  const bool admitted = filter.admits(map.data, map.size);
  gst_buffer_unmap(buffer, &map);
  return admitted;
}

GstPadProbeReturn callPipelineFilterStreams(GstPad*, GstPadProbeInfo* info, gpointer data) {
  SsrcFilter& filter = **static_cast<std::shared_ptr<SsrcFilter>*>(data);
  if (info->type & GST_PAD_PROBE_TYPE_BUFFER)
    return callPipelineAdmitsBuffer(filter, GST_PAD_PROBE_INFO_BUFFER(info)) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
  if (!(info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST)) return GST_PAD_PROBE_OK;
  GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
  bool all = true;
  for (guint i = 0; i < gst_buffer_list_length(list) && all; ++i)
    all = callPipelineAdmitsBuffer(filter, gst_buffer_list_get(list, i));
  if (all) return GST_PAD_PROBE_OK;
  list = gst_buffer_list_make_writable(list);
  for (guint i = gst_buffer_list_length(list); i-- > 0;) {
    if (!callPipelineAdmitsBuffer(filter, gst_buffer_list_get(list, i))) gst_buffer_list_remove(list, i, 1);
  }
  GST_PAD_PROBE_INFO_DATA(info) = list;
  return gst_buffer_list_length(list) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

// The far end's report on a stream that is not let in (yet) does not reach the session (see ssrc_filter.h).
GstBuffer* callPipelineKnownSenders(SsrcFilter& filter, GstBuffer* buffer) {
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return buffer;
  const std::optional<QByteArray> kept = filter.withoutUnknownSenders(map.data, map.size);
  gst_buffer_unmap(buffer, &map);
  if (!kept) return buffer;
  GstBuffer* out = nullptr;
  if (!kept->isEmpty()) {
    out = gst_buffer_new_memdup(kept->constData(), gsize(kept->size()));
    gst_buffer_copy_into(out, buffer, GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS | GST_BUFFER_COPY_META), 0, -1);
  }
  gst_buffer_unref(buffer);
  return out;
}

GstPadProbeReturn callPipelineFilterReports(GstPad*, GstPadProbeInfo* info, gpointer data) {
  SsrcFilter& filter = **static_cast<std::shared_ptr<SsrcFilter>*>(data);
  if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
    GstBuffer* kept = callPipelineKnownSenders(filter, GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = kept;
    return kept ? GST_PAD_PROBE_OK : GST_PAD_PROBE_HANDLED;
  }
  if (!(info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST)) return GST_PAD_PROBE_OK;
  GstBufferList* list = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
  for (guint i = gst_buffer_list_length(list); i-- > 0;) {
    GstBuffer* buffer = gst_buffer_ref(gst_buffer_list_get(list, i));
    GstBuffer* kept = callPipelineKnownSenders(filter, buffer);
    if (kept == buffer) {
      gst_buffer_unref(kept);
      continue;
    }
    gst_buffer_list_remove(list, i, 1);
    if (kept) gst_buffer_list_insert(list, gint(i), kept);
  }
  GST_PAD_PROBE_INFO_DATA(info) = list;
  if (gst_buffer_list_length(list)) return GST_PAD_PROBE_OK;
  gst_buffer_list_unref(list);
  GST_PAD_PROBE_INFO_DATA(info) = nullptr;
  return GST_PAD_PROBE_HANDLED;
}

// No goodbye for a stream of ours leaves while the session runs (see rtcp_goodbye.h).
GstPadProbeReturn callPipelineKeepStreamsAlive(GstPad*, GstPadProbeInfo* info, gpointer) {
  if (!(info->type & GST_PAD_PROBE_TYPE_BUFFER)) return GST_PAD_PROBE_OK;
  GstBuffer* kept = withoutGoodbyes(GST_PAD_PROBE_INFO_BUFFER(info));
  GST_PAD_PROBE_INFO_DATA(info) = kept;
  return kept ? GST_PAD_PROBE_OK : GST_PAD_PROBE_HANDLED;
}

void callPipelineOnRtpbinPad(GstElement*, GstPad* pad, gpointer data) {
  gchar* name = gst_pad_get_name(pad);
  // What the session reports goes out on a pad of its own per transport, before SRTP.
  if (GST_PAD_DIRECTION(pad) == GST_PAD_SRC && g_str_has_prefix(name, "send_rtcp_src_"))
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &callPipelineKeepStreamsAlive, nullptr, nullptr);
  // RTP only: webrtcbin hands the RTP session its RTCP on a pad of its own.
  const bool rtp = g_str_has_prefix(name, "recv_rtp_sink_");
  if (GST_PAD_DIRECTION(pad) == GST_PAD_SINK && (rtp || g_str_has_prefix(name, "recv_rtcp_sink_"))) {
    auto* filter = new std::shared_ptr<SsrcFilter>(*static_cast<std::shared_ptr<SsrcFilter>*>(data));
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      rtp ? &callPipelineFilterStreams : &callPipelineFilterReports, filter,
                      [](gpointer f) { delete static_cast<std::shared_ptr<SsrcFilter>*>(f); });
  }
  g_free(name);
}

}  // namespace

void guardReceivedStreams(GstElement* webrtc, const std::shared_ptr<SsrcFilter>& filter) {
  GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin");
  if (!rtpbin) {
    base::mediaLogger().w(QStringLiteral("[Rtc] webrtcbin has no RTP session to guard"));
    return;
  }
  g_signal_connect_data(
      rtpbin, "pad-added", G_CALLBACK(&callPipelineOnRtpbinPad), new std::shared_ptr<SsrcFilter>(filter),
      [](gpointer f, GClosure*) { delete static_cast<std::shared_ptr<SsrcFilter>*>(f); }, GConnectFlags(0));
  gst_object_unref(rtpbin);
}

}  // namespace tolvane::rtc
