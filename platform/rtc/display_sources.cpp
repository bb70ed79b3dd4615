/*
 * Builds the picker's list by turning Qt's screens and then the X11 top-level windows into one
 * common record.
 */
#include "platform/rtc/display_sources.h"

#include <QGuiApplication>
#include <QScreen>

#include "platform/rtc/x11_windows.h"

namespace tolvane::rtc {

QList<DisplaySource> displayScreens() {
  // Only X11 screens can be captured; the offscreen platform's stand-in screen is not one.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return {};
  QList<DisplaySource> out;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect g = screen->geometry();
    const qreal ratio = screen->devicePixelRatio();
    // Qt gives sizes in device-independent units, so they are multiplied by the ratio: a width of
    // 1280 at ratio 1.5 becomes 1920 pixels. The 0 is the window id, which a screen does not have.
    out << DisplaySource{DisplaySource::Kind::Screen, screen->name(), 0,
                         QRect(qRound(g.x() * ratio), qRound(g.y() * ratio), qRound(g.width() * ratio),
                               qRound(g.height() * ratio))};
  }
  return out;
}

QList<DisplaySource> displaySources() {
  QList<DisplaySource> out = displayScreens();
  for (const X11Window& w : x11TopLevelWindows())
    out << DisplaySource{DisplaySource::Kind::Window, w.title, w.id, QRect(QPoint(), w.size)};
  return out;
}

}  // namespace tolvane::rtc
