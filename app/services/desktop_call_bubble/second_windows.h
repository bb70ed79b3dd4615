#pragma once

// The second-window facility as the call bubble uses it: top-level windows of this process created from an
// arguments text, listed, shown and hidden by id, and sent named window methods that their own window
// answers. Every operation may fail (throws); callers decide what a failure means.

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>

namespace tolvane {

struct SecondWindowHandle {
  qint64 id = 0;
  QString arguments;
  bool operator==(const SecondWindowHandle&) const = default;
};

class SecondWindows {
 public:
  virtual ~SecondWindows() = default;

  virtual QCoro::Task<QList<SecondWindowHandle>> windows() = 0;
  virtual QCoro::Task<SecondWindowHandle> create(QString arguments, bool hiddenAtLaunch) = 0;
  virtual QCoro::Task<> show(qint64 id) = 0;
  virtual QCoro::Task<> hide(qint64 id) = 0;
  // A window method, answered by the window's own handler (its channel `windowMethodChannel(id)`).
  virtual QCoro::Task<QVariant> invokeWindowMethod(qint64 id, QString method) = 0;
};

// The channel on which window `id` answers its window methods.
inline QString windowMethodChannel(qint64 id) { return QStringLiteral("window/%1").arg(id); }

// The bubble's window is the one whose arguments name it.
inline const QString& callBubbleWindowArguments() {
  static const QString text = QStringLiteral(R"({"businessId":"call_bubble"})");
  return text;
}
inline bool isCallBubbleWindow(const QString& arguments) { return arguments.contains(QLatin1String("call_bubble")); }

inline const QString& callBubbleStateChannel() {
  static const QString name = QStringLiteral("tolvane/call_bubble_state");
  return name;
}
inline const QString& callBubbleActionsChannel() {
  static const QString name = QStringLiteral("tolvane/call_bubble_actions");
  return name;
}

}  // namespace tolvane
