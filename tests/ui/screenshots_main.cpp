// Draws every built screen, in every state the tour shows, at the main window's default and minimum sizes (at
// the default size also just either side of the widths where a screen's layout changes)
// into PNG files for people to look at: <folder>/<width>x<height>/<stop>.png, the folder given as the first
// argument. Layout faults found on the way are printed beside the file names; the exit status is 1 when
// there are any.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>
#include <QWidget>

#include "call_bubble_tour.h"
#include "layout_check.h"
#include "screen_tour.h"

using namespace tolvane::test;

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The screens read and write nothing of the user's: settings and caches go to a folder of this run.
  QTemporaryDir home;
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
    qputenv(name, home.path().toLocal8Bit());
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Tolvane"));
  QCoreApplication::setApplicationName(QStringLiteral("tolvane"));
  QTextStream out(stdout);
  if (argc < 2) {
    out << "usage: " << argv[0] << " <folder>\n";
    return 2;
  }
  const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  int faultCount = 0;
  // Writes each stop into `dir` and prints the layout faults found in it.
  const auto shootInto = [&](const QDir& dir) {
    return [&, dir](const QString& stop, QWidget& window) {
      const QString file = dir.filePath(stop + QStringLiteral(".png"));
      if (!window.grab().save(file)) {
        out << "could not write " << file << "\n";
        ++faultCount;
        return;
      }
      out << file << "\n";
      const QStringList faults = layoutFaults(window);
      for (const QString& fault : faults) out << "  " << fault << "\n";
      faultCount += static_cast<int>(faults.size());
    };
  };
  const auto freshDir = [&](const QString& name) {
    QDir dir(folder + QLatin1Char('/') + name);
    dir.removeRecursively();
    dir.mkpath(QStringLiteral("."));
    return dir;
  };
  for (const QSize size : {kDefaultWindowSize, kMinimumWindowSize})
    tourScreens(size, shootInto(freshDir(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()))),
                size == kDefaultWindowSize);
  // The call bubble is a window of its own, at its own size.
  tourCallBubble(shootInto(freshDir(QStringLiteral("call_bubble"))));
  out.flush();
  return faultCount == 0 ? 0 : 1;
}
