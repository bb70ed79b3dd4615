#pragma once

// The second-window facility inside this process: a window is a top-level widget built by the factory
// for its arguments text; its window methods go over its own channel.

#include "services/desktop_call_bubble/second_windows.h"

#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace tolvane {

class InProcessWindows : public QObject, public SecondWindows {
  Q_OBJECT
 public:
  // Builds (and starts) the window for `arguments`; none when nothing runs such a window.
  using Factory = std::function<QWidget*(qint64 id, const QString& arguments)>;

  explicit InProcessWindows(Factory factory, QObject* parent = nullptr);
  ~InProcessWindows() override;

  QCoro::Task<QList<SecondWindowHandle>> windows() override;
  QCoro::Task<SecondWindowHandle> create(QString arguments, bool hiddenAtLaunch) override;
  QCoro::Task<> show(qint64 id) override;
  QCoro::Task<> hide(qint64 id) override;
  QCoro::Task<QVariant> invokeWindowMethod(qint64 id, QString method) override;

  QWidget* widget(qint64 id) const { return windows_.value(id).widget; }

 private:
  struct Entry {
    QString arguments;
    QPointer<QWidget> widget;
  };
  QWidget* existing(qint64 id) const;

  Factory factory_;
  qint64 nextId_ = 1;
  QMap<qint64, Entry> windows_;
};

// The program's bubble windows: a CallBubbleWindow for the bubble's arguments.
QWidget* makeCallBubbleWindow(qint64 id, const QString& arguments);

}  // namespace tolvane
