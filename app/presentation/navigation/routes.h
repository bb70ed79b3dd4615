#pragma once

// The routes of the main window and the helpers through which every feature moves between pages.

#include <QString>
#include <QVariant>

#include "core/async.h"

namespace tolvane {

enum class Routes {
  splash,
  login,
  forgotPassword,
  chooseAccount,
  billingSuspended,
  nav,
  home,
  inbox,
  contacts,
  dialer,
  profile,
  contactDetails,
  call,
  chatRoom,
  editProfile,
  recording,
  preferences,
  calendar,
  meetings,
  pastMeetings,
  meetingDetail,
  meetingWaitingRoom,
  meetingRoom,
  fax,
  faxThread,
  faxPreview,
};

inline constexpr int kRouteCount = 26;

// The path of a route ("/", "/login", ...).
QString routePath(Routes route);

// The drawer pages opened over the shell: they replace one another instead of stacking.
bool isShellOverlayRoute(const QString& route);
// The contact details and the chat room: they replace one another instead of stacking.
bool isDetailOverlayRoute(const QString& route);

// Pushes the route; the completion finishes when that page is closed, with its result.
Completion goTo(Routes route, const QVariant& arguments = {});
// Removes every page and opens the route.
Completion offAllTo(Routes route, const QVariant& arguments = {});
// Opens a shell overlay: nothing when it is already on top, a replacement when another shell overlay is on top,
// else a push. The completion is already finished when nothing was opened.
Completion goToShell(Routes route);
// Closes pages until "/nav" is on top.
void offUntil();
// Closes the top page with `result`.
void goBack(const QVariant& result = {});
// Replaces the top page with the route.
Completion offTo(Routes route, const QVariant& arguments = {});
// Opens a detail overlay: pushes it and removes the detail overlays right below it.
Completion goToDetail(Routes route, const QVariant& arguments = {});
// The route on top of the main navigator ("" before it exists).
QString currentRoute();

}  // namespace tolvane
