#pragma once

// The navigator: named routes over a QStackedWidget. Every screen of the main window is a route; a page is
// built from its route definition when the route is opened and deleted when it leaves the stack. Each page
// carries a completion that `push` hands back, so a caller can `co_await` the page until it is closed and get
// the value it was closed with.
//
// Stack changes are synchronous: when `push` returns, `currentRoute()` is the new route. Transitions are
// drawn afterwards and never hold up the logic.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>

#include "core/async.h"

class QStackedWidget;
class QWidget;

namespace tolvane {

class FrameWatcher;

enum class PageTransition { Slide, Fade, None };

struct RouteDefinition {
  QString path;
  // Builds the page for the route arguments; the navigator owns the widget.
  std::function<QWidget*(const QVariant& arguments)> build;
  // Runs when the route is opened, before `build` (registers the route's controller). What it returns runs
  // when that page leaves the stack (disposes what the route created).
  std::function<std::function<void()>(const QVariant& arguments)> bind;
  PageTransition transition = PageTransition::Slide;
  int transitionMs = 600;
};

class Navigator : public QObject {
  Q_OBJECT
 public:
  explicit Navigator(QStackedWidget* view, QObject* parent = nullptr);
  ~Navigator() override;

  // The navigator of the main window; nullptr before the root view exists.
  static Navigator* main();
  static void setMain(Navigator* navigator);

  void define(RouteDefinition route);
  bool hasRoute(const QString& path) const;

  // Opens `path` on top. The completion finishes when that page is closed, with its result.
  Completion push(const QString& path, const QVariant& arguments = {});
  // Replaces the top page with `path` (the replaced page completes with no result).
  Completion replace(const QString& path, const QVariant& arguments = {});
  // Removes every page and opens `path`.
  Completion offAll(const QString& path, const QVariant& arguments = {});
  // Opens `path` on top, then removes the pages below it down to the first one for which `keep` holds.
  Completion pushAndRemoveUntil(const QString& path, const QVariant& arguments,
                                const std::function<bool(const QString& route)>& keep);
  // Closes pages until `stop` holds for the top one; the last page always stays.
  void offUntil(const std::function<bool(const QString& route)>& stop);
  // Closes the top page with `result`. The last page is never closed.
  void back(const QVariant& result = {});
  // Closes the page `page` wherever it stands in the stack (the pages above it stay); false when it is not
  // on the stack or is the last page.
  bool close(const QWidget* page);
  // The user's own back action (mouse back button): refused while the top page blocks it.
  bool maybeBack();
  // Marks `page` as one that the user's back action cannot leave.
  static void setBlocksBack(QWidget* page, bool blocks);

  QString currentRoute() const;
  QVariant currentArguments() const;
  QWidget* currentPage() const;
  QStringList routeStack() const;
  int depth() const { return static_cast<int>(pages_.size()); }
  // Arguments of the page that holds `widget` (or of the top page when `widget` is on none).
  QVariant argumentsOf(const QWidget* widget) const;

  // Runs `fn` once the window has drawn its next frame (at once on the next turn of the event loop when
  // the window is not shown, as in tests). Callbacks for the same frame run in the order they were given.
  void afterNextFrame(std::function<void()> fn);

 Q_SIGNALS:
  // After every change of the stack, with the route now on top.
  void routeChanged(const QString& route);
  // The user's back action met a page that blocks it; the page may offer its own way out.
  void backBlocked(QWidget* page);

 private:
  struct Page {
    QString route;
    QVariant arguments;
    QPointer<QWidget> widget;
    Completion completion;
    std::function<void()> unbind;
  };

  // Appends the route's page and builds it; while it builds it is already the current route.
  Completion open(const QString& path, const QVariant& arguments);
  void remove(int index, const QVariant& result);
  void show(QWidget* previousTop, bool forward);

  QPointer<QStackedWidget> view_;
  QList<RouteDefinition> routes_;
  QList<Page> pages_;
  QString leaving_;  // the route last removed: its transition is played backwards on `back`
  QPointer<FrameWatcher> frameWatcher_;  // collects the callbacks for the window's next frame
};

}  // namespace tolvane
