#include "platform/rtc/video_source.h"

#include <gst/gst.h>

#include <QFileInfo>
#include <QRect>
#include <optional>

#include "platform/rtc/display_sources.h"
#include "platform/rtc/gst_support.h"
#include "platform/rtc/x11_windows.h"

namespace tolvane::rtc {

namespace {

// Every source ends the same way: scaled down (never up) to fit the limits with its shape kept, no faster
// than the limit, as I420, which every encoder and the preview take.
QByteArray tail(const VideoSourceChoice& c) {
  return QStringLiteral(
             " ! videorate drop-only=true max-rate=%3 ! videoscale ! videoconvert ! capsfilter caps=\"video/x-raw,"
             "format=I420,pixel-aspect-ratio=1/1,width=[1,%1],height=[1,%2],framerate=[0/1,%3/1]\"")
      .arg(c.maxWidth)
      .arg(c.maxHeight)
      .arg(c.maxFps)
      .toUtf8();
}

GstElement* parseBin(const QByteArray& description, QString* error) {
  GError* gerror = nullptr;
  GstElement* bin = gst_parse_bin_from_description(description.constData(), TRUE, &gerror);
  if (!bin) {
    if (error) *error = QString::fromUtf8(gerror ? gerror->message : "cannot build the video source");
    g_clear_error(&gerror);
    return nullptr;
  }
  g_clear_error(&gerror);
  return bin;
}

GstElement* sourceOf(GstElement* bin) {
  return gst_bin_get_by_name(GST_BIN(bin), "source");  // a new reference
}

GstElement* fail(QString* error, const QString& message, GstElement* bin = nullptr) {
  if (error) *error = message;
  if (bin) gst_object_unref(gst_object_ref_sink(bin));
  return nullptr;
}

GstElement* cameraBin(const VideoSourceChoice& c, QString* error) {
  if (!QFileInfo(c.device).exists()) return fail(error, QStringLiteral("No camera at ") + c.device);
  // A camera gives raw pictures or JPEG; one that fits the limits is preferred, any other is scaled.
  const QString fits = QStringLiteral("width=[1,%1],height=[1,%2]").arg(c.maxWidth).arg(c.maxHeight);
  GstElement* bin = parseBin(QStringLiteral("v4l2src name=source ! video/x-raw,%1;image/jpeg,%1;video/x-raw;image/jpeg"
                                            " ! decodebin")
                                     .arg(fits)
                                     .toUtf8() +
                                 tail(c),
                             error);
  if (!bin) return nullptr;
  GstElement* source = sourceOf(bin);
  const QByteArray device = c.device.toUtf8();
  g_object_set(source, "device", device.constData(), nullptr);
  // Opening it now tells a missing or busy camera from one that works, before anyone shows or sends it.
  const bool opens = gst_element_set_state(source, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
  gst_element_set_state(source, GST_STATE_NULL);
  gst_object_unref(source);
  if (!opens) return fail(error, QStringLiteral("Cannot open the camera ") + c.device, bin);
  return bin;
}

GstElement* testPatternBin(const VideoSourceChoice& c, QString* error) {
  // Bars that scroll: the picture moves, and its left and right differ, so a mirrored view shows as one.
  return parseBin(QStringLiteral("videotestsrc is-live=true pattern=smpte horizontal-speed=2"
                                 " ! video/x-raw,width=%1,height=%2,framerate=%3/1")
                          .arg(c.maxWidth)
                          .arg(c.maxHeight)
                          .arg(c.maxFps)
                          .toUtf8() +
                      tail(c),
                  error);
}

// X capture reads at the rate it is asked for; the source is asked for no more than the limit. Its settings go
// into the description: it reads them when it is linked, which parsing does.
QByteArray xCapture(const VideoSourceChoice& c, const QString& settings) {
  return QStringLiteral("ximagesrc name=source use-damage=false %1 ! video/x-raw,framerate=[1/1,%2/1]")
             .arg(settings)
             .arg(c.maxFps)
             .toUtf8() +
         tail(c);
}

// A screen by its name or its place in the list; the whole display for none. Screens are known only when the
// program itself runs on X11.
std::optional<QRect> screenArea(const QString& device, QString* error) {
  if (device.isEmpty()) return QRect();
  const QList<DisplaySource> screens = displayScreens();
  bool isIndex = false;
  const int index = device.toInt(&isIndex);
  for (int i = 0; i < screens.size(); ++i) {
    if (screens[i].name == device || (isIndex && i == index)) return screens[i].geometry;
  }
  if (error) *error = QStringLiteral("No screen named ") + device;
  return std::nullopt;
}

GstElement* screenBin(const VideoSourceChoice& c, QString* error) {
  const auto area = screenArea(c.device, error);
  if (!area) return nullptr;
  const QString crop = area->isNull() ? QString()
                                      : QStringLiteral("startx=%1 starty=%2 endx=%3 endy=%4")
                                            .arg(area->left())
                                            .arg(area->top())
                                            .arg(area->right())
                                            .arg(area->bottom());
  return parseBin(xCapture(c, crop), error);
}

// A closed window does not stop X capture (it goes on with errors, or with whatever is left), so the bin
// reports an error of its own once the window is gone.
GstPadProbeReturn checkWindow(GstPad* pad, GstPadProbeInfo*, gpointer data) {
  const auto window = static_cast<std::uint64_t>(reinterpret_cast<guintptr>(data));
  if (!x11WindowGone(window)) return GST_PAD_PROBE_OK;
  GstElement* source = gst_pad_get_parent_element(pad);
  if (source) {
    GError* gerror = g_error_new(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND, "The shared window closed");
    gst_element_post_message(source, gst_message_new_error(GST_OBJECT(source), gerror, nullptr));
    g_error_free(gerror);
    gst_object_unref(source);
  }
  return GST_PAD_PROBE_DROP;
}

GstElement* windowBin(const VideoSourceChoice& c, QString* error) {
  // X capture of a window that does not exist ends the process at start, so it is looked up first.
  if (!x11WindowExists(c.window)) return fail(error, QStringLiteral("No window 0x") + QString::number(c.window, 16));
  GstElement* bin = parseBin(xCapture(c, QStringLiteral("xid=%1").arg(c.window)), error);
  if (!bin) return nullptr;
  GstElement* source = sourceOf(bin);
  watchX11Window(c.window);
  g_object_set_data_full(G_OBJECT(bin), "tolvane-window", reinterpret_cast<gpointer>(guintptr(c.window)),
                         [](gpointer data) { unwatchX11Window(reinterpret_cast<guintptr>(data)); });
  GstPad* pad = gst_element_get_static_pad(source, "src");
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, checkWindow, reinterpret_cast<gpointer>(guintptr(c.window)),
                    nullptr);
  gst_object_unref(pad);
  gst_object_unref(source);
  return bin;
}

}  // namespace

GstElement* makeVideoSourceBin(const VideoSourceChoice& choice, QString* error) {
  ensureGstreamer();
  if (choice.maxWidth < 2 || choice.maxHeight < 2 || choice.maxFps < 1)
    return fail(error, QStringLiteral("Video limits must be positive"));
  switch (choice.kind) {
    case VideoSourceChoice::Kind::Camera:
      return cameraBin(choice, error);
    case VideoSourceChoice::Kind::TestPattern:
      return testPatternBin(choice, error);
    case VideoSourceChoice::Kind::Screen:
      return screenBin(choice, error);
    case VideoSourceChoice::Kind::Window:
      return windowBin(choice, error);
  }
  return fail(error, QStringLiteral("Unknown video source"));
}

}  // namespace tolvane::rtc
