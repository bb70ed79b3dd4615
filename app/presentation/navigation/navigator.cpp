/*
 * Keeps a list of open pages in step with a QStackedWidget. Opening and going back note the
 * current widget, change the list through remove() and open(), and finish in show(), which
 * switches the view, lays an animated picture over it when animation applies, and emits
 * routeChanged. Removed widgets are deleted later rather than at once, which is what lets show()
 * still take a picture of the page that left. The list is up to date before any drawing starts.
 */
#include "presentation/navigation/navigator.h"

#include <QEasingCurve>
#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QStackedWidget>
#include <QTimer>
#include <QVariantAnimation>

#include "presentation/navigation/main_page_stack.h"
#include "presentation/navigation/motion.h"
#include "core/utils/app_logger.h"

namespace tolvane {
namespace {

Navigator*& mainNavigator() {
  static Navigator* navigator = nullptr;
  return navigator;
}

// Dynamic property on the page's widget; where it was never set, toBool() gives false and the user
// may go back.
const char kBlocksBack[] = "tolvaneBlocksBack";

// Draws a page change over the stack for the length of the transition: the old page's picture and the
// new page's picture, slid or faded by the animation's progress. The real pages stay untouched underneath,
// so the stack's state never waits for the drawing.
class TransitionCurtain : public QWidget {
 public:
  TransitionCurtain(QWidget* over, QPixmap from, QPixmap to, PageTransition kind, bool forward, int ms)
      : QWidget(over->parentWidget()), from_(std::move(from)), to_(std::move(to)), kind_(kind), forward_(forward) {
    setAttribute(Qt::WA_TransparentForMouseEvents, false);  // input waits until the page is in place
    // The curtain is a sibling of the stack, not its child, so the stack's geometry in their
    // common parent fits it unchanged.
    setGeometry(over->geometry());
    raise();
    show();
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(ms);
    animation->setEasingCurve(kind == PageTransition::Fade ? QEasingCurve::Linear : QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      progress_ = v.toDouble();
      update();
    });
    // Nobody keeps a pointer to the curtain: it deletes itself at the end and takes the animation,
    // its child, along.
    connect(animation, &QVariantAnimation::finished, this, &QObject::deleteLater);
    animation->start();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const int w = width();
    if (kind_ == PageTransition::Fade) {
      p.drawPixmap(0, 0, from_);
      p.setOpacity(progress_);
      p.drawPixmap(0, 0, to_);
      return;
    }
    // The page that comes in slides over the one that goes, which moves a third of the way (a parallax).
    if (forward_) {
      // Drawn first, so the arriving page covers it. With w = 900 and progress 0.5 the old page
      // stands at -150 and the new one at 450.
      p.drawPixmap(int(-w / 3.0 * progress_), 0, from_);
      p.drawPixmap(int(w * (1.0 - progress_)), 0, to_);
    } else {
      // Going back mirrors this: the returning page moves from -w/3 to 0 underneath, while the
      // leaving page is drawn last and slides out to the right.
      p.drawPixmap(int(-w / 3.0 * (1.0 - progress_)), 0, to_);
      p.drawPixmap(int(w * progress_), 0, from_);
    }
  }

 private:
  QPixmap from_, to_;
  PageTransition kind_;
  bool forward_;
  double progress_ = 0.0;
};

}  // namespace

// Waits for the next paint of a window, then runs its callbacks on the following turn of the event loop, in
// the order they were added (several watchers on one window would run last-installed first).
class FrameWatcher : public QObject {
 public:
  explicit FrameWatcher(QWidget* window) : QObject(window) {
    window->installEventFilter(this);
    // Requests a repaint, so that a frame comes even if nothing in the window has changed.
    window->update();
  }

  // False once the frame has been drawn: later callbacks wait for the frame after.
  bool accepting() const { return !fired_; }
  void add(std::function<void()> fn) { fns_.append(std::move(fn)); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // The filter sees the event before the window handles it, so nothing is drawn yet; fire()
    // therefore defers the callbacks by a zero timer. Whichever of the two events comes first
    // counts.
    if (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Paint) fire();
    return false;
  }

 private:
  void fire() {
    if (fired_) return;
    fired_ = true;
    QTimer::singleShot(0, this, [this] {
      // Moved to a local list before any callback runs; a callback that calls afterNextFrame()
      // finds this watcher no longer accepting and gets a new one.
      const auto fns = std::move(fns_);
      deleteLater();
      for (const auto& fn : fns)
        if (fn) fn();
    });
  }
  QList<std::function<void()>> fns_;
  bool fired_ = false;
};

Navigator::Navigator(QStackedWidget* view, QObject* parent) : QObject(parent), view_(view) {}

Navigator::~Navigator() {
  if (mainNavigator() == this) mainNavigator() = nullptr;
  // Callers still awaiting a page are released with no result, after that page's unbind has run.
  for (Page& page : pages_) {
    if (page.unbind) page.unbind();
    page.completion.complete();
  }
}

Navigator* Navigator::main() {
  return mainNavigator();
}
void Navigator::setMain(Navigator* navigator) {
  mainNavigator() = navigator;
  connectMainPageStack(navigator);
}

// A path defined again replaces its entry in place, so paths stay unique and the lookups below can
// match at most one route.
void Navigator::define(RouteDefinition route) {
  for (RouteDefinition& existing : routes_) {
    if (existing.path == route.path) {
      existing = std::move(route);
      return;
    }
  }
  routes_.append(std::move(route));
}

bool Navigator::hasRoute(const QString& path) const {
  for (const RouteDefinition& r : routes_)
    if (r.path == path) return true;
  return false;
}

Completion Navigator::open(const QString& path, const QVariant& arguments) {
  Page entry;
  entry.route = path;
  entry.arguments = arguments;
  // Appended before bind and build run, so that currentRoute() and currentArguments() already
  // answer for the new page inside them.
  pages_.append(entry);
  const qsizetype index = pages_.size() - 1;
  const RouteDefinition* definition = nullptr;
  for (const RouteDefinition& r : routes_)
    if (r.path == path) definition = &r;
  std::function<void()> unbind;
  QWidget* widget = nullptr;
  if (!definition) {
    logError(QStringLiteral("[Navigator] Unknown route ") + path, {.showStack = false});
  } else {
    if (definition->bind) unbind = definition->bind(arguments);
    if (definition->build) widget = definition->build(arguments);
  }
  // An unknown route or a missing build still gets an empty widget, so the list and the view keep
  // matching.
  if (!widget) widget = new QWidget();
  if (widget->objectName().isEmpty()) widget->setObjectName(path);
  widget->setProperty("tolvaneRoute", path);
  Page& page = pages_[index];
  page.unbind = std::move(unbind);
  page.widget = widget;
  if (view_) view_->addWidget(widget);
  return page.completion;
}

void Navigator::remove(int index, const QVariant& result) {
  // Taken off the list first: unbind and whoever awaits the completion see the stack without this
  // page. The widget is only scheduled for deletion, so it still exists while unbind runs.
  Page page = pages_.takeAt(index);
  leaving_ = page.route;
  if (page.widget) {
    if (view_) view_->removeWidget(page.widget);
    page.widget->hide();
    page.widget->deleteLater();
  }
  if (page.unbind) page.unbind();
  page.completion.complete(result);
}

Completion Navigator::push(const QString& path, const QVariant& arguments) {
  QWidget* previous = currentPage();
  Completion done = open(path, arguments);
  show(previous, true);
  return done;
}

Completion Navigator::replace(const QString& path, const QVariant& arguments) {
  QWidget* previous = currentPage();
  if (!pages_.isEmpty()) remove(static_cast<int>(pages_.size()) - 1, {});
  Completion done = open(path, arguments);
  show(previous, true);
  return done;
}

Completion Navigator::offAll(const QString& path, const QVariant& arguments) {
  QWidget* previous = currentPage();
  // The old pages go first, so a controller that an old page created is disposed before the new page's
  // binding decides whether to create one.
  while (!pages_.isEmpty()) remove(static_cast<int>(pages_.size()) - 1, {});
  Completion done = open(path, arguments);
  show(previous, true);
  return done;
}

// Removal comes before opening, from the top down. If `keep` holds for no page, the stack is empty
// when the new page's bind runs.
Completion Navigator::pushAndRemoveUntil(const QString& path, const QVariant& arguments,
                                         const std::function<bool(const QString&)>& keep) {
  QWidget* previous = currentPage();
  while (!pages_.isEmpty() && !keep(pages_.last().route)) remove(static_cast<int>(pages_.size()) - 1, {});
  Completion done = open(path, arguments);
  show(previous, true);
  return done;
}

void Navigator::offUntil(const std::function<bool(const QString&)>& stop) {
  QWidget* previous = currentPage();
  bool changed = false;
  // With pages a, b, c and `stop` true for a, c and b go: the picture that leaves is c's, but
  // leaving_ is b, so b's transition plays.
  while (pages_.size() > 1 && !stop(pages_.last().route)) {
    remove(static_cast<int>(pages_.size()) - 1, {});
    changed = true;
  }
  if (changed) show(previous, false);
}

void Navigator::back(const QVariant& result) {
  if (pages_.size() <= 1) {
    logWarning(QStringLiteral("[Navigator] back() on the last page ignored"));
    return;
  }
  QWidget* previous = currentPage();
  remove(static_cast<int>(pages_.size()) - 1, result);
  show(previous, false);
}

bool Navigator::close(const QWidget* page) {
  if (!page || pages_.size() <= 1) return false;
  for (int i = 0; i < pages_.size(); ++i) {
    if (pages_[i].widget != page) continue;
    QWidget* previous = currentPage();
    const bool wasTop = i == pages_.size() - 1;
    remove(i, {});
    // Closing a covered page leaves the view as it is, so show() is skipped and only the signal
    // goes out, with an unchanged route.
    if (wasTop) show(previous, false);
    else Q_EMIT routeChanged(currentRoute());
    return true;
  }
  return false;
}

bool Navigator::maybeBack() {
  QWidget* top = currentPage();
  if (pages_.size() <= 1) return false;
  if (top && top->property(kBlocksBack).toBool()) {
    Q_EMIT backBlocked(top);
    return false;
  }
  back();
  return true;
}

void Navigator::setBlocksBack(QWidget* page, bool blocks) {
  if (page) page->setProperty(kBlocksBack, blocks);
}

QString Navigator::currentRoute() const {
  return pages_.isEmpty() ? QString() : pages_.last().route;
}
QVariant Navigator::currentArguments() const {
  return pages_.isEmpty() ? QVariant() : pages_.last().arguments;
}
// Null on an empty stack and also while the top page is being built, since open() stores the
// widget only afterwards.
QWidget* Navigator::currentPage() const {
  return pages_.isEmpty() ? nullptr : pages_.last().widget.data();
}

QStringList Navigator::routeStack() const {
  QStringList names;
  for (const Page& page : pages_) names.append(page.route);
  return names;
}

QVariant Navigator::argumentsOf(const QWidget* widget) const {
  for (const Page& page : pages_) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
      if (w == page.widget) return page.arguments;
  }
  // Also reached by a widget that a build function has not yet attached to its page; the top entry
  // is then the page being built.
  return currentArguments();
}

void Navigator::show(QWidget* previousTop, bool forward) {
  QWidget* top = currentPage();
  if (view_ && top) {
    const RouteDefinition* definition = nullptr;
    // The transition of the page that arrives, or of the page that leaves when going back.
    const QString route = forward ? pages_.last().route : leaving_;
    for (const RouteDefinition& r : routes_)
      if (r.path == route) definition = &r;
    PageTransition kind = definition ? definition->transition : PageTransition::Slide;
    int ms = motion::duration(definition ? definition->transitionMs : 600);
    // With motion switched off ms is 0, so neither picture is taken and the page changes at once.
    const bool animate = ms > 0 && kind != PageTransition::None && previousTop && previousTop != top &&
                         view_->isVisible() && view_->width() > 0;
    QPixmap from;
    // Must precede setCurrentWidget(), while the old page's widget is still there to be drawn.
    if (animate) from = previousTop->grab();
    view_->setCurrentWidget(top);
    if (animate) {
      // A page just built may not have the view's size yet; its picture has to fill the curtain.
      top->resize(view_->size());
      QPixmap to = top->grab();
      new TransitionCurtain(view_, std::move(from), std::move(to), kind, forward, ms);
    }
  }
  Q_EMIT routeChanged(currentRoute());
}

void Navigator::afterNextFrame(std::function<void()> fn) {
  QWidget* window = view_ ? view_->window() : nullptr;
  // A hidden window may never paint, so waiting for its frame could hold the callback back
  // indefinitely.
  if (!window || !window->isVisible()) {
    QTimer::singleShot(0, this, std::move(fn));
    return;
  }
  // A new watcher is needed once the last one has fired or the view has moved to another window;
  // callbacks already given to the old one stay with it.
  if (!frameWatcher_ || !frameWatcher_->accepting() || frameWatcher_->parent() != window)
    frameWatcher_ = new FrameWatcher(window);
  frameWatcher_->add(std::move(fn));
}

}  // namespace tolvane
