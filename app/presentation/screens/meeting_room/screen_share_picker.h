#pragma once

// The choice of what to share: a dialog over the meeting with the screens and the windows that can be
// captured, in two tabs. It answers the chosen source's id ("screen:<n>" for the n-th screen, "window:<id>"
// for a window), or nothing when the user cancels or the window goes.

#include <QCoro/QCoroTask>
#include <QString>
#include <QVector>

#include <optional>

namespace tolvane {

struct ScreenShareSource {
  QString id;
  QString name;
  bool isWindow = false;
};

// The screens of this desktop, in Qt's order; windows where the platform can list them.
QVector<ScreenShareSource> screenShareSources();

QCoro::Task<std::optional<QString>> pickScreenShareSource();

}  // namespace tolvane
