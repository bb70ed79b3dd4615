#include "presentation/navigation/overlay.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QGraphicsBlurEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

namespace tolvane {

struct OverlayHandle::State {
  QPointer<Overlay> overlay;
  QPointer<QWidget> root;  // the barrier for modal entries, else the content itself
  QPointer<QWidget> content;
  OverlayOptions options;
  Completion done;
};

namespace {

Overlay*& mainOverlay() {
  static Overlay* overlay = nullptr;
  return overlay;
}

// The translucent surface under a modal entry: it swallows clicks so the page behind stays untouched.
class Barrier : public QWidget {
 public:
  Barrier(QWidget* parent, QColor color, std::function<void()> onTap)
      : QWidget(parent), color_(color), onTap_(std::move(onTap)) {
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (color_.alpha() == 0) return;
    QPainter(this).fillRect(rect(), color_);
  }
  // A press that the entry's own parts leave unhandled (a label, an empty stretch of a sheet) reaches the
  // barrier too: only a press and release on the barrier itself is a tap outside.
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    pressedOutside_ = childAt(event->position().toPoint()) == nullptr;
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    event->accept();
    const bool outside = std::exchange(pressedOutside_, false) && childAt(event->position().toPoint()) == nullptr;
    if (outside && onTap_) onTap_();
  }
  // Keys stop here, short of the page behind; Escape does what a tap outside does.
  void keyPressEvent(QKeyEvent* event) override {
    event->accept();
    if (event->key() == Qt::Key_Escape && !event->isAutoRepeat() && onTap_) onTap_();
  }

 private:
  QColor color_;
  std::function<void()> onTap_;
  bool pressedOutside_ = false;
};

}  // namespace

void OverlayHandle::close(const QVariant& result) const {
  if (!state_) return;
  if (state_->overlay) {
    // closeEntry completes the state; keep it alive through the call.
    auto keep = state_;
    state_->overlay->closeEntry(keep, result);
  } else {
    state_->done.complete(result);
  }
}

bool OverlayHandle::isOpen() const {
  return state_ && !state_->done.isCompleted();
}
Completion OverlayHandle::closed() const {
  return state_ ? state_->done : Completion();
}
QWidget* OverlayHandle::content() const {
  return state_ ? state_->content.data() : nullptr;
}

Overlay::Overlay(QWidget* host, QWidget* behind, QObject* parent) : QObject(parent), host_(host), behind_(behind) {
  // One application-wide filter sees the host's and the anchors' geometry changes and every mouse press.
  qApp->installEventFilter(this);
}

Overlay::~Overlay() {
  if (mainOverlay() == this) mainOverlay() = nullptr;
  for (const auto& entry : entries_) {
    entry->done.complete();
    entry->options.onOutsideTap = nullptr;  // see closeEntry
  }
}

Overlay* Overlay::main() {
  return mainOverlay();
}
void Overlay::setMain(Overlay* overlay) {
  mainOverlay() = overlay;
}

OverlayHandle Overlay::insert(QWidget* content, const OverlayOptions& options) {
  auto entry = std::make_shared<OverlayHandle::State>();
  entry->overlay = this;
  entry->options = options;
  entry->content = content;
  if (options.modal) {
    std::weak_ptr<OverlayHandle::State> weak = entry;
    auto* barrier = new Barrier(host_, options.barrierColor, [this, weak, dismiss = options.dismissOnBarrierTap] {
      if (auto e = weak.lock(); e && dismiss) closeEntry(e, {});
    });
    if (!options.barrierLabel.isEmpty()) barrier->setAccessibleName(options.barrierLabel);
    content->setParent(barrier);
    entry->root = barrier;
  } else {
    content->setParent(host_);
    entry->root = content;
  }
  entries_.append(entry);
  place(entry);
  entry->root->raise();
  entry->root->show();
  content->show();
  if (options.modal) entry->root->setFocus();
  updateBlur();
  OverlayHandle handle;
  handle.state_ = entry;
  return handle;
}

OverlayHandle Overlay::showDialog(QWidget* content, bool dismissible) {
  return insert(content, {.placement = OverlayPlacement::Centre,
                          .modal = true,
                          .barrierColor = QColor(0, 0, 0, 110),
                          .dismissOnBarrierTap = dismissible});
}

OverlayHandle Overlay::showSheet(QWidget* content) {
  return insert(content, {.placement = OverlayPlacement::Bottom,
                          .modal = true,
                          .barrierColor = QColor(0, 0, 0, 110),
                          .dismissOnBarrierTap = true});
}

int Overlay::openCount() const {
  return static_cast<int>(entries_.size());
}

void Overlay::closeAllButKept() {
  const auto open = entries_;
  for (auto it = open.rbegin(); it != open.rend(); ++it)
    if (!(*it)->options.keptOverPages) closeEntry(*it, {});
}

void Overlay::relayout() {
  for (const auto& entry : entries_) place(entry);
}

void Overlay::place(const std::shared_ptr<OverlayHandle::State>& entry) {
  if (!host_ || !entry->root || !entry->content) return;
  const QRect area = QRect(QPoint(0, 0), host_->size()).marginsRemoved(entry->options.margins);
  QWidget* content = entry->content;
  if (entry->options.modal) entry->root->setGeometry(QRect(QPoint(0, 0), host_->size()));
  // Content coordinates are relative to the barrier (modal) or the host (non-modal); both start at 0,0.
  const int maxWidth = entry->options.maxWidth > 0 ? std::min(entry->options.maxWidth, area.width()) : area.width();
  QRect geometry;
  switch (entry->options.placement) {
    case OverlayPlacement::Fill:
      geometry = QRect(QPoint(0, 0), host_->size());
      break;
    case OverlayPlacement::Centre: {
      QSize hint = content->sizeHint();
      if (!hint.isValid()) hint = content->size();
      // The geometry grows to the content's minimum from its left and top edges: a hint below it left the
      // content off centre, to the right and down.
      hint = hint.expandedTo(content->minimumSize()).boundedTo(area.size());
      if (content->hasHeightForWidth()) hint.setHeight(std::min(content->heightForWidth(hint.width()), area.height()));
      geometry = QRect(QPoint(0, 0), hint);
      geometry.moveCenter(area.center());
      break;
    }
    case OverlayPlacement::TopCentre:
    case OverlayPlacement::Bottom: {
      const int w = std::min(maxWidth, content->maximumWidth());
      int h = content->hasHeightForWidth() ? content->heightForWidth(w) : content->sizeHint().height();
      // A size hint may be below the content's own minimum: placed by the hint, the content would keep its
      // minimum and run past the host's bottom edge.
      h = std::min({std::max(h, content->minimumHeight()), content->maximumHeight(), area.height()});
      const int x = area.left() + (area.width() - w) / 2;
      const int y = entry->options.placement == OverlayPlacement::TopCentre ? area.top() : area.bottom() + 1 - h;
      geometry = QRect(x, y, w, h);
      break;
    }
    case OverlayPlacement::Anchored: {
      QWidget* anchor = entry->options.anchor;
      if (!anchor || !anchor->isVisible() || anchor->visibleRegion().isEmpty()) {
        content->setVisible(false);
        return;
      }
      QPoint corner = anchor->mapTo(host_, QPoint(0, anchor->height())) + entry->options.anchorOffset;
      const int w = std::max(anchor->width(), entry->options.minWidth);
      if (host_ && corner.x() + w > host_->width()) corner.setX(std::max(0, host_->width() - w));
      int h = content->hasHeightForWidth() ? content->heightForWidth(w) : content->sizeHint().height();
      if (content->maximumHeight() < h) h = content->maximumHeight();
      geometry = QRect(corner, QSize(w, h));
      content->setVisible(true);
      break;
    }
  }
  content->setGeometry(geometry);
}

void Overlay::closeEntry(const std::shared_ptr<OverlayHandle::State>& entry, const QVariant& result) {
  if (entry->done.isCompleted()) return;
  entries_.removeAll(entry);
  if (entry->root) {
    entry->root->hide();
    entry->root->deleteLater();
  }
  updateBlur();
  entry->done.complete(result);
  // A closed entry is tapped no more. Its callback may hold the entry's own handle (to close it), a loop
  // that would keep both forever; it is let go after this event, since it may be the caller closing it.
  if (entry->options.onOutsideTap)
    QMetaObject::invokeMethod(QCoreApplication::instance(), [entry] { entry->options.onOutsideTap = nullptr; },
                              Qt::QueuedConnection);
}

void Overlay::updateBlur() {
  if (!behind_) return;
  bool blur = false;
  for (const auto& entry : entries_) blur = blur || entry->options.blurBehind;
  const bool blurred = qobject_cast<QGraphicsBlurEffect*>(behind_->graphicsEffect()) != nullptr;
  if (blur && !blurred) {
    auto* effect = new QGraphicsBlurEffect;
    effect->setBlurRadius(8);
    behind_->setGraphicsEffect(effect);
  } else if (!blur && blurred) {
    behind_->setGraphicsEffect(nullptr);
  }
}

bool Overlay::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::LayoutRequest:
      if (!entries_.isEmpty() && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        for (const auto& entry : entries_) {
          bool concerned = widget == host_ || (widget == entry->content && event->type() == QEvent::LayoutRequest);
          if (!concerned && entry->options.placement == OverlayPlacement::Anchored && entry->options.anchor)
            concerned = widget == entry->options.anchor || widget->isAncestorOf(entry->options.anchor);
          if (concerned) place(entry);
        }
      }
      break;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
      // Escape belongs to the newest modal entry wherever the focus is: the page under a sheet must not take
      // it for its own back shortcut, and focus left on that page must not make a sheet deaf to it.
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() != Qt::Key_Escape || entries_.isEmpty() || !watched->isWidgetType()) break;
      if (!host_ || static_cast<QWidget*>(watched)->window() != host_->window()) break;
      std::shared_ptr<OverlayHandle::State> top;
      for (auto it = entries_.crbegin(); it != entries_.crend() && !top; ++it)
        if ((*it)->options.modal) top = *it;
      if (!top) break;
      event->accept();
      if (event->type() == QEvent::KeyPress && !key->isAutoRepeat() && top->options.dismissOnBarrierTap)
        closeEntry(top, {});
      return true;
    }
    case QEvent::MouseButtonPress: {
      if (entries_.isEmpty() || !watched->isWidgetType()) break;
      auto* widget = static_cast<QWidget*>(watched);
      if (widget->window() != (host_ ? host_->window() : nullptr)) break;
      const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
      // Copy: a callback may close entries.
      const auto entries = entries_;
      for (const auto& entry : entries) {
        if (entry->options.modal || !entry->options.onOutsideTap || !entry->content) continue;
        const QRect rect(entry->content->mapToGlobal(QPoint(0, 0)), entry->content->size());
        if (!rect.contains(global)) entry->options.onOutsideTap();
      }
      break;
    }
    default:
      break;
  }
  return false;
}

}  // namespace tolvane
