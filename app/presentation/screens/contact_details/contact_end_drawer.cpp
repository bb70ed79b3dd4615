/*
 * Covers the page with a dimmed layer that holds one content widget along its right edge;
 * openDrawer() and closeDrawer() emit `openChanged` only on a real change.
 */
#include "presentation/screens/contact_details/contact_end_drawer.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace tolvane {

ContactEndDrawer::ContactEndDrawer(QWidget* page) : QWidget(page) {
  setObjectName(QStringLiteral("contactEndDrawer"));
  // Hidden explicitly, or it would appear together with its parent page.
  hide();
}

// Deletes the previous content; null leaves the drawer empty. Changing a widget's parent hides it,
// hence the show() at the end.
void ContactEndDrawer::setContent(QWidget* content) {
  delete content_;
  content_ = content;
  if (!content_) return;
  content_->setParent(this);
  placeContent();
  content_->show();
}

void ContactEndDrawer::openDrawer() {
  if (isOpen()) return;
  if (parentWidget()) setGeometry(parentWidget()->rect());
  raise();
  show();
  Q_EMIT openChanged(true);
}

void ContactEndDrawer::closeDrawer() {
  if (!isOpen()) return;
  hide();
  Q_EMIT openChanged(false);
}

void ContactEndDrawer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeContent();
}

void ContactEndDrawer::placeContent() {
  if (!content_) return;
  // The content's own width (the sidebar's is fixed) along the right edge.
  const int wanted = content_->minimumWidth() > 0 ? content_->minimumWidth() : content_->sizeHint().width();
  // Content 300 wide on a page of 700 starts at x = 400; on a page of 250 it shrinks to 250 and
  // starts at 0.
  const int w = std::min(wanted, width());
  content_->setGeometry(width() - w, 0, w, height());
}

void ContactEndDrawer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 0, 0, 138));
}

void ContactEndDrawer::mousePressEvent(QMouseEvent* event) {
  // Presses on the content stay there; only the dimmed page is left.
  if (!content_ || !content_->geometry().contains(event->position().toPoint())) closeDrawer();
  // Accepted in either case, so the press does not travel on to the page underneath.
  event->accept();
}

}  // namespace tolvane
