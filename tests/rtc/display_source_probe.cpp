// A program on a real X display for the screen-share tests, in one of two parts:
//   window TITLE WIDTH HEIGHT  shows a plain window of that size (another program's window, to be shared) and
//                              prints "shown" once it is on the screen; it stays until stdin closes.
//   list                       shows a window of its own, then prints what a share picker offers, one source a
//                              line: "screen<TAB>name<TAB>x,y,wxh" or "window<TAB>id<TAB>title<TAB>wxh".
#include <QApplication>
#include <QPalette>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <unistd.h>

#include "platform/rtc/display_sources.h"

using tolvane::rtc::DisplaySource;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  QTextStream out(stdout);
  QWidget window;
  const bool list = args.value(0) == QLatin1String("list");
  if (!list && (args.value(0) != QLatin1String("window") || args.size() != 4)) {
    out << "usage: display_source_probe window TITLE WIDTH HEIGHT | list\n";
    return 2;
  }
  window.setWindowTitle(list ? QStringLiteral("display source probe") : args[1]);
  window.setFixedSize(list ? QSize(200, 100) : QSize(args[2].toInt(), args[3].toInt()));
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, QColor(0x20, 0x60, 0xc0));
  window.setPalette(palette);
  window.setAutoFillBackground(true);
  window.show();
  QSocketNotifier stdinClosed(STDIN_FILENO, QSocketNotifier::Read);
  stdinClosed.setEnabled(!list);
  QObject::connect(&stdinClosed, &QSocketNotifier::activated, &app, [&] {
    char byte;
    if (read(STDIN_FILENO, &byte, 1) <= 0) app.quit();
  });
  // Exposed means mapped, and a window manager lists a window when it takes it on, before it maps it.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &app, [&] {
    if (!window.windowHandle() || !window.windowHandle()->isExposed()) return;
    poll.stop();
    if (!list) {
      out << "shown\n";
      out.flush();
      return;
    }
    for (const DisplaySource& s : tolvane::rtc::displaySources()) {
      const QRect g = s.geometry;
      if (s.kind == DisplaySource::Kind::Screen)
        out << "screen\t" << s.name << '\t' << g.x() << ',' << g.y() << ',' << g.width() << 'x' << g.height() << '\n';
      else
        out << "window\t" << s.window << '\t' << s.name << '\t' << g.width() << 'x' << g.height() << '\n';
    }
    out.flush();
    app.quit();
  });
  poll.start(20);
  return app.exec();
}
