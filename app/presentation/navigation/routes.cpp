/*
 * Maps each route to its path and moves the main window's navigator between pages. The movers look
 * the navigator up at call time and hand it a path from `routePath`, so the strings there are the
 * single source for both moving and comparing. While no navigator exists, the movers do nothing:
 * those returning a completion give a finished one, so a caller that waits goes on. Shell and
 * detail overlays each have a predicate that decides between stacking and replacing.
 */
#include "presentation/navigation/routes.h"

#include "presentation/navigation/navigator.h"

namespace tolvane {
namespace {

Completion finished() {
  Completion done;
  done.complete();
  return done;
}

}  // namespace

QString routePath(Routes route) {
  switch (route) {
    case Routes::splash:
      return QStringLiteral("/");
    case Routes::login:
      return QStringLiteral("/login");
    case Routes::forgotPassword:
      return QStringLiteral("/forgot-password");
    case Routes::chooseAccount:
      return QStringLiteral("/choose-account");
    case Routes::billingSuspended:
      return QStringLiteral("/billing-suspended");
    case Routes::nav:
      return QStringLiteral("/nav");
    case Routes::home:
      return QStringLiteral("/home");
    case Routes::inbox:
      return QStringLiteral("/inbox");
    case Routes::contacts:
      return QStringLiteral("/contacts");
    case Routes::dialer:
      return QStringLiteral("/dialer");
    case Routes::profile:
      return QStringLiteral("/profile");
    case Routes::contactDetails:
      return QStringLiteral("/contact-details");
    case Routes::call:
      return QStringLiteral("/call");
    case Routes::chatRoom:
      return QStringLiteral("/chat-room");
    case Routes::editProfile:
      return QStringLiteral("/edit-profile");
    case Routes::recording:
      return QStringLiteral("/recording");
    case Routes::preferences:
      return QStringLiteral("/preferences");
    case Routes::calendar:
      return QStringLiteral("/calendar");
    case Routes::meetings:
      return QStringLiteral("/meetings");
    case Routes::pastMeetings:
      return QStringLiteral("/past-meetings");
    case Routes::meetingDetail:
      return QStringLiteral("/meeting-detail");
    case Routes::meetingWaitingRoom:
      return QStringLiteral("/meeting-waiting-room");
    case Routes::meetingRoom:
      return QStringLiteral("/meeting-room");
    case Routes::fax:
      return QStringLiteral("/fax");
    case Routes::faxThread:
      return QStringLiteral("/fax-thread");
    case Routes::faxPreview:
      return QStringLiteral("/fax-preview");
  }
  // Reached only by a value outside the listed cases. The switch has no default, so a compiler
  // that warns about unhandled enumerators can point out a new route without a path.
  return {};
}

bool isShellOverlayRoute(const QString& route) {
  return route == routePath(Routes::preferences) || route == routePath(Routes::calendar) ||
         route == routePath(Routes::meetings) || route == routePath(Routes::fax);
}

bool isDetailOverlayRoute(const QString& route) {
  return route == routePath(Routes::contactDetails) || route == routePath(Routes::chatRoom);
}

Completion goTo(Routes route, const QVariant& arguments) {
  Navigator* nav = Navigator::main();
  return nav ? nav->push(routePath(route), arguments) : finished();
}

Completion offAllTo(Routes route, const QVariant& arguments) {
  Navigator* nav = Navigator::main();
  return nav ? nav->offAll(routePath(route), arguments) : finished();
}

// `route` itself is not checked to be a shell overlay; only the page on top decides between
// replacing and pushing.
Completion goToShell(Routes route) {
  Navigator* nav = Navigator::main();
  if (!nav) return finished();
  const QString current = nav->currentRoute();
  // Compared before the overlay test, otherwise choosing the page already on top would replace it
  // with a new one.
  if (current == routePath(route)) return finished();
  // With "/nav" and "/calendar" open, going to fax leaves "/nav" and "/fax"; from
  // "/contact-details" it would be pushed on top instead.
  if (isShellOverlayRoute(current)) return nav->replace(routePath(route));
  return nav->push(routePath(route));
}

void offUntil() {
  if (Navigator* nav = Navigator::main())
    nav->offUntil([](const QString& route) { return route == routePath(Routes::nav); });
}

void goBack(const QVariant& result) {
  if (Navigator* nav = Navigator::main()) nav->back(result);
}

Completion offTo(Routes route, const QVariant& arguments) {
  Navigator* nav = Navigator::main();
  return nav ? nav->replace(routePath(route), arguments) : finished();
}

Completion goToDetail(Routes route, const QVariant& arguments) {
  Navigator* nav = Navigator::main();
  if (!nav) return finished();
  // Only the top page counts: with "/contact-details" under "/call", a chat room is pushed and the
  // contact details stay below.
  if (!isDetailOverlayRoute(nav->currentRoute())) return nav->push(routePath(route), arguments);
  // The predicate stops the removal at the first page that is no detail overlay: "/nav",
  // "/contact-details" becomes "/nav", "/chat-room".
  return nav->pushAndRemoveUntil(routePath(route), arguments,
                                 [](const QString& below) { return !isDetailOverlayRoute(below); });
}

QString currentRoute() {
  Navigator* nav = Navigator::main();
  return nav ? nav->currentRoute() : QString();
}

}  // namespace tolvane
