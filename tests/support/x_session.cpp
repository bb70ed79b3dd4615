#include "support/x_session.h"

#include <QPoint>
#include <QRegularExpression>

#include "support/test_environment.h"

namespace tolvane::test {

XSession::XSession() {
  xvfb_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                       QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                       QStringLiteral("tcp"), QStringLiteral("-noreset")});
  if (!xvfb_.waitForStarted(5000) || !waitUntil([&] { return xvfb_.canReadLine(); }, 10000)) return;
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

void XSession::clickAt(QPoint point) const {
  xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(point.x()),
           QString::number(point.y()), QStringLiteral("click"), QStringLiteral("1")});
}

std::optional<QPoint> XSession::findColour(QRect area, const QString& hex) const {
  const QString crop = QStringLiteral("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y());
  const QString pixels = run(QStringLiteral("sh"), {QStringLiteral("-c"),
                                                    QStringLiteral("xwd -root -silent | convert xwd:- -crop \"$0\" "
                                                                   "+repage txt:-"),
                                                    crop});
  // One line a pixel: "x,y: (r,g,b)  #RRGGBB  srgb(...)".
  qint64 sumX = 0, sumY = 0, count = 0;
  static const QRegularExpression line(QStringLiteral("^(\\d+),(\\d+):.*(#[0-9A-F]{6})"),
                                       QRegularExpression::MultilineOption);
  for (auto it = line.globalMatch(pixels); it.hasNext();) {
    const auto m = it.next();
    if (m.captured(3).compare(hex, Qt::CaseInsensitive) != 0) continue;
    sumX += m.captured(1).toInt();
    sumY += m.captured(2).toInt();
    ++count;
  }
  if (count == 0) return std::nullopt;
  return QPoint(area.x() + static_cast<int>(sumX / count), area.y() + static_cast<int>(sumY / count));
}

void XSession::screenshot(const QString& path) const {
  run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("xwd -root -silent | convert xwd:- \"$0\""), path});
}

}  // namespace tolvane::test
