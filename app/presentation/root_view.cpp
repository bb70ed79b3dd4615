/*
 * Builds the window's root widget, publishes its navigator and overlay as the main ones, and
 * routes the core's toasts to the in-app toast. The splash may be shown first; start() then sets
 * up the bindings and routes, opens the first route and drops the splash. A filter on the whole
 * application watches mouse presses, and the destructor withdraws the published pointers.
 */
#include "presentation/root_view.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include "presentation/navigation/navigator.h"
#include "presentation/navigation/overlay.h"
#include "core/registry.h"
#include "presentation/navigation/routes.h"
#include "core/utils/toast_presenter.h"
#include "presentation/app_pages.h"
#include "presentation/desktop/incoming_call_route_observer.h"
#include "presentation/screens/splash/splash_screen.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/widgets/no_internet_bar.h"
#include "presentation/widgets/toast.h"

namespace tolvane {
namespace {

// The core's toasts go to the in-app toast once the root view exists.
class WidgetToastPresenter : public ToastPresenter {
 public:
  void error(const QString& title, const QString& message) override { Toast::error(title, message); }
  void success(const QString& title, const QString& message) override { Toast::success(title, message); }
  void successFor(const QString& title, const QString& message, int durationMs) override {
    Toast::success(title, message, durationMs);
  }
  void info(const QString& title, const QString& message) override { Toast::info(title, message); }
  void stickyInfo(const QString& title, const QString& message, const QString& tag) override {
    Toast::info(title, message, /*sticky=*/true, tag);
  }
  void hideTag(const QString& tag) override { Toast::hideTag(tag); }
};

// Walks up the parents because a press or the focus can land on an inner part, such as the
// viewport of a QTextEdit. A null widget gives false.
bool isTextInput(const QWidget* w) {
  for (; w; w = w->parentWidget()) {
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
        qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w))
      return true;
  }
  return false;
}

}  // namespace

RootView::RootView(QWidget* parent)
    : QWidget(parent), pages_(new QStackedWidget(this)), noInternet_(new NoInternetBar(nullptr, this)) {
  setObjectName(QStringLiteral("RootView"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(pages_, 1);
  column->addWidget(noInternet_);
  navigator_ = new Navigator(pages_, this);
  new IncomingCallRouteObserver(*navigator_);
  overlay_ = new Overlay(this, pages_, this);
  Navigator::setMain(navigator_);
  Overlay::setMain(overlay_);
  Registry::instance().put<ToastPresenter>(new WidgetToastPresenter, {}, RegistryScope::Process);
  // Installed on the application rather than on this widget, so presses that a child would handle
  // itself are seen too.
  qApp->installEventFilter(this);
}

RootView::~RootView() {
  // The toast's timer must not outlive the window (nor the clock it was started on).
  Toast::clear();
  // Withdrawn only if still ours, so a root view created later keeps its own. The child objects
  // are deleted after this body, so the pointers can still be compared.
  if (Navigator::main() == navigator_) Navigator::setMain(nullptr);
  if (Overlay::main() == overlay_) Overlay::setMain(nullptr);
}

void RootView::showStartupSplash() {
  if (startupSplash_) return;
  startupSplash_ = new SplashScreen(nullptr, pages_);
  // A stacked widget does not switch to a page added later by itself, so the index from addWidget
  // is made current.
  pages_->setCurrentIndex(pages_->addWidget(startupSplash_));
}

void RootView::start() {
  initialBindings();
  // The routes must be defined before offAll can open one of them.
  defineAppPages(*navigator_);
  navigator_->offAll(routePath(Routes::splash));
  if (startupSplash_) {
    // removeWidget only takes the page out of the stack and does not delete it, hence the
    // deleteLater.
    pages_->removeWidget(startupSplash_);
    startupSplash_->deleteLater();
  }
  // The bar may be gone by the time the callback runs, so it is held by a QPointer.
  navigator_->afterNextFrame([bar = QPointer<NoInternetBar>(noInternet_)] {
    if (bar) bar->subscribe();
  });
}

void RootView::setRemoteAudioSink(QWidget* sink) {
  // setParent hides a widget, so show must come after it. The overlay is laid out again last, once
  // raise has changed the stacking order.
  sink->setParent(this);
  sink->move(0, 0);
  sink->show();
  sink->raise();
  overlay_->relayout();
}

void RootView::showStartupError(const QString& message) {
  auto* label = new QLabel(pages_);
  label->setObjectName(QStringLiteral("StartupError"));
  // Plain text shows the message literally, even if it contains markup characters.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setMargin(32);
  label->setFont(themeFont(15));
  label->setText(QStringLiteral("Tolvane could not start.\n\n") + message);
  pages_->setCurrentIndex(pages_->addWidget(label));
}

bool RootView::eventFilter(QObject* watched, QEvent* event) {
  // The application filter also sees events for objects that are not widgets; dropping them here
  // makes the cast below valid.
  if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  // Presses in other top-level windows, such as separate dialogs, are left to them.
  if (widget->window() != window()) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() == Qt::BackButton) {
    navigator_->maybeBack();
    // Returning true keeps the back press from the widget under the pointer.
    return true;
  }
  // Pressing anywhere outside a text field ends editing there.
  QWidget* focused = QApplication::focusWidget();
  // Widgets that accept focus are left out. For example, pressing a plain label while a line edit
  // has the focus ends the editing, while pressing another line edit does not clear it here. The
  // press itself still goes on to its widget.
  if (focused && focused->window() == window() && isTextInput(focused) && !isTextInput(widget) &&
      widget->focusPolicy() == Qt::NoFocus)
    focused->clearFocus();
  return false;
}

}  // namespace tolvane
