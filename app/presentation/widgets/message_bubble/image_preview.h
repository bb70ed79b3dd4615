#pragma once

// The full-window preview of a message image: black, the picture contained whole, zoom (wheel, from a
// quarter up to eight times) and pan (drag), a back arrow and a save button that writes the picture into the
// save folder.

#include <QCoro/QCoroTask>
#include <QWidget>

class QToolButton;

namespace tolvane {

class ImageWidget;
class OverlayHandle;
class ZoomPanView;

class ImagePreview : public QWidget {
  Q_OBJECT
 public:
  ImagePreview(QString source, QString name, QWidget* parent = nullptr);

  // Lays the preview over the window and completes when it is closed.
  static QCoro::Task<> open(QString source, QString name);

  bool isSaving() const { return saving_; }
  ZoomPanView* view() const { return view_; }
  QToolButton* saveButton() const { return save_; }
  // The spinner that stands in the save button's place while a save runs.
  QWidget* savingSpinner() const { return savingSpinner_; }
  // Writes into `folder` (tests); the save folder when empty.
  QCoro::Task<> save(QString folder = {});

 Q_SIGNALS:
  void closeRequested();

 private:
  QString source_;
  QString name_;
  bool saving_ = false;
  ZoomPanView* view_ = nullptr;
  QToolButton* save_ = nullptr;
  QWidget* savingSpinner_ = nullptr;
};

// Shows one picture contained in its box, scaled about the centre and moved by dragging.
class ZoomPanView : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kMinScale = 0.25;
  static constexpr double kMaxScale = 8.0;

  explicit ZoomPanView(QWidget* parent = nullptr);
  ImageWidget* image() const { return image_; }
  double scale() const { return scale_; }
  void setScale(double scale);

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();

  ImageWidget* image_;
  double scale_ = 1.0;
  QPointF offset_;
  QPointF dragFrom_;
};

}  // namespace tolvane
