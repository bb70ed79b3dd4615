#pragma once

// Operating-system toasts: a title, a body and a click. The application names each toast with a key of its
// own; the notifier reports a click (`activated`) and the end of the toast (`closed`: dismissed, expired or
// clicked) by that key. Title and body are plain text: an implementation whose server reads markup escapes
// them itself.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

namespace tolvane::notifications {

class DesktopNotifier : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Completes once the system took the toast; throws std::runtime_error when it refused it or cannot be
  // reached. A key still on screen is not shown twice (the call completes at once).
  virtual QCoro::Task<> show(QString key, QString title, QString body) = 0;
  // Takes the toast away; a key that is not on screen is ignored.
  virtual void close(const QString& key) = 0;

 Q_SIGNALS:
  void activated(const QString& key);
  void closed(const QString& key);
};

}  // namespace tolvane::notifications
