#include <gst/gst.h>

#include "platform/rtc/audio_device_pipe.h"
#include "platform/rtc/gst_support.h"
#include "platform/rtc/media_branches.h"

namespace tolvane::rtc {

SendChain makeAudioSendChain(const sdp::Codec& c, const AudioProcessing& ap, const QString& echoProbeName,
                             bool sending) {
  const QString name = c.name.toUpper();
  const char* encoderName = name == QLatin1String("OPUS")   ? "opusenc"
                            : name == QLatin1String("PCMU") ? "mulawenc"
                                                            : "alawenc";
  const char* payName = name == QLatin1String("OPUS")   ? "rtpopuspay"
                        : name == QLatin1String("PCMU") ? "rtppcmupay"
                                                        : "rtppcmapay";

  GstElement* bin = gst_bin_new(nullptr);
  GstElement* src = makeElement("appsrc");
  GstCaps* caps = gst_caps_from_string(kCallAudioCaps);
  g_object_set(src, "caps", caps, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "max-bytes",
               guint64(0), "max-time", guint64(100 * GST_MSECOND), "leaky-type", 2 /* downstream */, "block", FALSE,
               nullptr);
  gst_caps_unref(caps);
  GstElement* dsp = nullptr;
  if (ap.echoCancellation || ap.noiseSuppression || ap.autoGainControl) {
    dsp = makeElement("webrtcdsp");
    g_object_set(dsp, "probe", echoProbeName.toUtf8().constData(), "echo-cancel", gboolean(ap.echoCancellation),
                 "noise-suppression", gboolean(ap.noiseSuppression), "gain-control", gboolean(ap.autoGainControl),
                 nullptr);
  }
  GstElement* volume = makeElement("volume");
  GstElement* convert = makeElement("audioconvert");
  GstElement* resample = makeElement("audioresample");
  GstElement* encoder = makeElement(encoderName);
  if (name == QLatin1String("OPUS")) {
    g_object_set(encoder, "bitrate", 32000, "inband-fec", TRUE, "packet-loss-percentage", 5, nullptr);
  }
  GstElement* pay = makeElement(payName);
  g_object_set(pay, "pt", guint(c.payloadType), nullptr);
  GstElement* valve = makeElement("valve");
  g_object_set(valve, "drop", gboolean(!sending), nullptr);

  gst_bin_add_many(GST_BIN(bin), src, volume, convert, resample, encoder, pay, valve, nullptr);
  if (dsp) {
    gst_bin_add(GST_BIN(bin), dsp);
    gst_element_link_many(src, dsp, volume, convert, resample, encoder, pay, valve, nullptr);
  } else {
    gst_element_link_many(src, volume, convert, resample, encoder, pay, valve, nullptr);
  }
  return SendChain{.bin = bin, .appsrc = src, .valve = valve, .volume = volume};
}

ReceiveChain makeAudioReceiveChain(GstElement* pipeline, const QByteArray& encoding, GstElement* echoProbe,
                                   bool receiving) {
  const char* depayName = nullptr;
  const char* decoderName = nullptr;
  if (encoding == "OPUS") {
    depayName = "rtpopusdepay";
    decoderName = "opusdec";
  } else if (encoding == "PCMU") {
    depayName = "rtppcmudepay";
    decoderName = "mulawdec";
  } else if (encoding == "PCMA") {
    depayName = "rtppcmadepay";
    decoderName = "alawdec";
  }
  if (!depayName) return {};
  GstElement* valve = gst_element_factory_make("valve", nullptr);
  GstElement* depay = gst_element_factory_make(depayName, nullptr);
  GstElement* decoder = gst_element_factory_make(decoderName, nullptr);
  GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
  GstElement* resample = gst_element_factory_make("audioresample", nullptr);
  GstElement* volume = gst_element_factory_make("volume", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  GstCaps* rawCaps = gst_caps_from_string(kCallAudioCaps);
  g_object_set(sink, "sync", FALSE, "max-buffers", 10u, "drop", TRUE, "caps", rawCaps, nullptr);
  gst_caps_unref(rawCaps);
  if (encoding == "OPUS") g_object_set(decoder, "use-inband-fec", TRUE, "plc", TRUE, nullptr);
  g_object_set(valve, "drop", gboolean(!receiving), nullptr);
  gst_bin_add_many(GST_BIN(pipeline), valve, depay, decoder, convert, resample, volume, sink, nullptr);
  if (echoProbe) {
    gst_element_link_many(valve, depay, decoder, convert, resample, volume, echoProbe, sink, nullptr);
  } else {
    gst_element_link_many(valve, depay, decoder, convert, resample, volume, sink, nullptr);
  }
  return ReceiveChain{.valve = valve,
                      .volume = volume,
                      .sink = sink,
                      .startOrder = {sink, volume, resample, convert, decoder, depay, valve}};
}

}  // namespace tolvane::rtc
