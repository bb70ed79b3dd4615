#pragma once

// The narrow contact page's end drawer: a panel along the page's right edge over a dimmed page. A tap on
// the dimmed part closes it. The page hosts it over its whole area and tells it the page's size.

#include <QWidget>

namespace tolvane {

class ContactEndDrawer : public QWidget {
  Q_OBJECT
 public:
  // A child of `page`, hidden until opened.
  explicit ContactEndDrawer(QWidget* page);

  // Replaces the drawer's content (the old one is deleted); nullptr leaves it empty.
  void setContent(QWidget* content);
  QWidget* content() const { return content_; }
  void openDrawer();
  void closeDrawer();
  bool isOpen() const { return isVisible(); }

 Q_SIGNALS:
  void openChanged(bool open);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void placeContent();

  QWidget* content_ = nullptr;
};

}  // namespace tolvane
