#pragma once

#include <QLabel>

namespace tolvane {

// "Version" and the application's version, centred and muted; a version "a.b.0" shows as "a.b".
class AppVersionLabel : public QLabel {
  Q_OBJECT
 public:
  explicit AppVersionLabel(QWidget* parent = nullptr);
  // The text shown for a raw version string (empty or unreadable gives "2.0").
  static QString displayVersion(const QString& raw);
};

}  // namespace tolvane
