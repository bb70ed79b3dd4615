#pragma once

// The full-window preview of a message image: black, the picture contained whole, zoom (wheel, from a
// quarter up to eight times) and pan (drag), a back arrow and a save button that writes the picture into the
// save folder.

#include <QCoro/QCoroTask>
#include <QWidget>

#include "presentation/widgets/zoom_pan_view.h"

class QToolButton;

namespace tolvane {

class ImageWidget;
class OverlayHandle;
class PictureZoomView;

class ImagePreview : public QWidget {
  Q_OBJECT
 public:
  ImagePreview(QString source, QString name, QWidget* parent = nullptr);

  // Lays the preview over the window and completes when it is closed.
  static QCoro::Task<> open(QString source, QString name);

  bool isSaving() const { return saving_; }
  PictureZoomView* view() const { return view_; }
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
  PictureZoomView* view_ = nullptr;
  QToolButton* save_ = nullptr;
  QWidget* savingSpinner_ = nullptr;
};

// One picture contained in the pan-and-zoom view, zoomed about its centre.
class PictureZoomView : public ZoomPanView {
  Q_OBJECT
 public:
  explicit PictureZoomView(QWidget* parent = nullptr);
  ImageWidget* image() const;
};

}  // namespace tolvane
