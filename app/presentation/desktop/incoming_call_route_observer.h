#pragma once

// Records the route on top of the main window's navigator after every navigation, and tells the telephony
// engine whether the call page is that route, so that the incoming-call notification and ringtone follow it.
// The engine knows no route texts.

#include "core/observable.h"

#include <QObject>
#include <QString>

#include <functional>

namespace tolvane {

class Navigator;

// The route on top of the main window's navigator as last recorded; "" at start.
Observable<QString>& desktopNavigatorTopRoute();

class IncomingCallRouteObserver : public QObject {
  Q_OBJECT
 public:
  explicit IncomingCallRouteObserver(Navigator& navigator);

  // The engine's answer to a navigation; none until the engine offers it.
  static void setSyncWithCallPage(std::function<void(bool callPageOnTop)> sync);

 private:
  void scheduleSync();

  Navigator& navigator_;
};

}  // namespace tolvane
