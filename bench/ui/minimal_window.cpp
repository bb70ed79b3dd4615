// The floor: a Qt Widgets program that shows one window and reports its first drawn frame.
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>

// Times a bare window from before QApplication is built to its first paint, prints that with the
// wall-clock time, then quits.
int main(int argc, char** argv) {
  QElapsedTimer sinceStart;
  sinceStart.start();
  QApplication app(argc, argv);
  struct Window : QWidget {
    QElapsedTimer* clock;
    bool reported = false;
    void paintEvent(QPaintEvent*) override {
      if (reported) return;
      reported = true;
      // The zero timer fires from the event loop, after this paint event has returned, so the
      // times include it.
      QTimer::singleShot(0, qApp, [this] {
        std::printf("first_frame_ms=%lld frame_epoch_ms=%lld\n", static_cast<long long>(clock->elapsed()),
                    static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
        // Piped stdout is block-buffered; flushing lets a reader see the line before teardown.
        std::fflush(stdout);
        qApp->quit();
      });
    }
  } window;
  window.clock = &sinceStart;
  window.resize(1280, 800);
  window.show();
  return app.exec();
}
