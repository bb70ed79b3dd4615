#include "support/x_session.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QRegularExpression>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/test_environment.h"

#include <xcb/xcb.h>

namespace tolvane::test {

XSession::XSession(QSize screen) {
  endsWithThisProgram(xvfb_);
  endsWithThisProgram(openbox_);
  xvfb_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                       QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()), QStringLiteral("-nolisten"),
                                       QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-ardelay"),
                                       QString::number(kRepeatDelayMs), QStringLiteral("-arinterval"),
                                       QString::number(kRepeatIntervalMs)});
  if (!xvfb_.waitForStarted(5000)) {
    startFailure_ = QStringLiteral("Xvfb did not start");
    return;
  }
  if (!waitUntil([&] { return xvfb_.canReadLine(); }, 10000)) {
    startFailure_ = QStringLiteral("Xvfb gave no display within 10 s");
    return;
  }
  display_ = QLatin1Char(':') + QString::fromUtf8(xvfb_.readLine()).trimmed();
  openbox_.setProcessEnvironment(environment());
  openbox_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
  // The window manager is there once it has announced itself on the root window.
  ok_ = openbox_.waitForStarted(5000) &&
        waitUntil(
            [&] {
              return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                  .contains(QLatin1String("window id"));
            },
            10000);
  if (!ok_)
    startFailure_ = openbox_.state() == QProcess::NotRunning
                        ? QStringLiteral("openbox did not start or quit (exit %1)").arg(openbox_.exitCode())
                        : QStringLiteral("openbox did not announce itself on the root window within 10 s");
}

XSession::~XSession() {
  for (QProcess* p : {&openbox_, &xvfb_}) {
    p->terminate();
    if (!p->waitForFinished(3000)) p->kill();
    p->waitForFinished(1000);
  }
}

QProcessEnvironment XSession::environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display_);
  return env;
}

QString XSession::run(const QString& program, const QStringList& args) const {
  QProcess p;
  p.setProcessEnvironment(environment());
  p.start(program, args);
  p.waitForFinished(10000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QStringList XSession::visibleWindows(const QString& title) const {
  return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                  QLatin1Char('^') + title + QLatin1Char('$')})
      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

std::optional<QRect> XSession::geometry(const QString& window) const {
  const QString shell = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
  const auto value = [&](const char* key) -> std::optional<int> {
    const auto m = QRegularExpression(QStringLiteral("^%1=(-?\\d+)$").arg(QLatin1String(key)),
                                      QRegularExpression::MultilineOption)
                       .match(shell);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1).toInt();
  };
  const auto x = value("X"), y = value("Y"), w = value("WIDTH"), h = value("HEIGHT");
  if (!x || !y || !w || !h) return std::nullopt;
  return QRect(*x, *y, *w, *h);
}

std::optional<QRect> XSession::workArea() const {
  const QString text = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")});
  const auto m = QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)")).match(text);
  if (!m.hasMatch()) return std::nullopt;
  return QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
}

void XSession::moveTo(QPoint point) const {
  // A synced move waits for the pointer to move: sent to where it already is (a second click on the same
  // control), it would wait until `run` gives up on it, ten seconds later.
  const QStringList at =
      xdotool({QStringLiteral("getmouselocation"), QStringLiteral("--shell")}).split(QLatin1Char('\n'));
  if (at.contains(QStringLiteral("X=%1").arg(point.x())) && at.contains(QStringLiteral("Y=%1").arg(point.y()))) return;
  xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(point.x()), QString::number(point.y())});
}

void XSession::clickAt(QPoint point) const {
  moveTo(point);
  // Press and release as two steps, as a hand does: a widget sees the pointer arrive before the press.
  xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
  xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

bool XSession::holdKey(const QString& key, int repeats, const std::function<bool()>& until) const {
  QElapsedTimer held;
  xdotool({QStringLiteral("keydown"), key});
  held.start();
  const qint64 repeating = kRepeatDelayMs + qint64(repeats) * kRepeatIntervalMs;
  const bool done = waitUntil([&] { return held.elapsed() > repeating && until(); }, 60000);
  xdotool({QStringLiteral("keyup"), key});
  return done;
}

QImage XSession::grab(const QString& window) const {
  // Read straight from the server: xwd's reading of several colour maps shows a window with a colour map of
  // its own (Qt's file dialog has one) black, where the screen shows it drawn.
  xcb_connection_t* c = xcb_connect(display_.toLatin1().constData(), nullptr);
  const auto close = qScopeGuard([c] { xcb_disconnect(c); });
  if (xcb_connection_has_error(c)) return {};
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_window_t target = xcb_setup_roots_iterator(setup).data->root;
  if (!window.isEmpty()) {
    bool ok = false;
    target = window.toUInt(&ok, 0);
    if (!ok) return {};
  }
  xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, target), nullptr);
  if (!geometry) return {};
  const int width = geometry->width, height = geometry->height, depth = geometry->depth;
  std::free(geometry);
  // Only the TrueColor form of Xvfb's 24-bit screen is read: 32 bits a pixel, blue in the lowest byte.
  int bitsPerPixel = 0;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
    if (f.data->depth == depth) bitsPerPixel = f.data->bits_per_pixel;
  if (depth != 24 || bitsPerPixel != 32 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return {};
  xcb_get_image_reply_t* reply = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, target, 0, 0, uint16_t(width), uint16_t(height), ~0u), nullptr);
  if (!reply) return {};
  const auto release = qScopeGuard([reply] { std::free(reply); });
  const qsizetype bytesPerLine = qsizetype(width) * 4;
  if (xcb_get_image_data_length(reply) < bytesPerLine * height) return {};
  QImage image(width, height, QImage::Format_RGB32);
  const uint8_t* data = xcb_get_image_data(reply);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    std::memcpy(row, data + y * bytesPerLine, size_t(bytesPerLine));
    // The fourth byte is the server's padding: opaque, as QImage's 0xffRRGGBB pixels are.
    for (int x = 0; x < width; ++x) row[x] |= 0xFF000000u;
  }
  return image;
}

std::optional<QPoint> XSession::findColour(QRect area, QRgb rgb) const {
  const QImage screen = grab();
  const QRect inside = area.intersected(screen.rect());
  qint64 sumX = 0, sumY = 0, count = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
    for (int x = inside.left(); x <= inside.right(); ++x)
      if (((row[x] ^ rgb) & 0xFFFFFF) == 0) {
        sumX += x;
        sumY += y;
        ++count;
      }
  }
  if (count == 0) return std::nullopt;
  return QPoint(static_cast<int>(sumX / count), static_cast<int>(sumY / count));
}

// The cases poll the screen several times a second, and the sanitizer build runs them beside a loaded
// suite: the pixels are read through row pointers into a plain mask once, and the fill works on indices.
QList<QRect> XSession::findColourBlocks(QRect area, QRgb rgb, int tolerance, int minSide) const {
  const QImage screen = grab();
  const QRect inside = area.intersected(screen.rect());
  const int width = inside.width(), height = inside.height();
  if (width <= 0 || height <= 0) return {};
  // 1: matches and not yet taken; 0: no match or already in a block.
  std::vector<uint8_t> open(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(screen.constScanLine(inside.top() + y)) + inside.left();
    uint8_t* mask = open.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      const QRgb p = row[x];
      mask[x] = std::abs(qRed(p) - qRed(rgb)) <= tolerance && std::abs(qGreen(p) - qGreen(rgb)) <= tolerance &&
                std::abs(qBlue(p) - qBlue(rgb)) <= tolerance;
    }
  }
  // Connected areas of matching pixels, by a flood fill from each one not yet taken.
  QList<QRect> blocks;
  std::vector<int> todo;
  for (int start = 0; start < width * height; ++start) {
    if (!open[size_t(start)]) continue;
    int left = start % width, right = left, top = start / width, bottom = top;
    open[size_t(start)] = 0;
    todo.assign(1, start);
    while (!todo.empty()) {
      const int at = todo.back();
      todo.pop_back();
      const int x = at % width, y = at / width;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      const auto visit = [&](int next) {
        if (!open[size_t(next)]) return;
        open[size_t(next)] = 0;
        todo.push_back(next);
      };
      if (x + 1 < width) visit(at + 1);
      if (x > 0) visit(at - 1);
      if (y + 1 < height) visit(at + width);
      if (y > 0) visit(at - width);
    }
    const QRect block(inside.left() + left, inside.top() + top, right - left + 1, bottom - top + 1);
    if (block.width() >= minSide && block.height() >= minSide) blocks << block;
  }
  // Rows first: blocks whose tops are within half a block of each other share a row.
  std::sort(blocks.begin(), blocks.end(), [](const QRect& a, const QRect& b) {
    if (std::abs(a.top() - b.top()) > std::min(a.height(), b.height()) / 2) return a.top() < b.top();
    return a.left() < b.left();
  });
  return blocks;
}

void XSession::screenshot(const QString& path) const { grab().save(path); }

}  // namespace tolvane::test
