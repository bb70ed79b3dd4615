#pragma once

// A fax's pages one at a time, black on white over a black page: pan and zoom (never below half size),
// the previous and next page, and saving the fax file into the save folder under the server's name.

#include "presentation/screens/fax/fax_navigation.h"
#include "presentation/widgets/zoom_pan_view.h"
#include "services/fax/fax_file_cache.h"
#include "services/fax/fax_pages.h"

#include <QWidget>

#include <optional>

class QToolButton;
class QStackedLayout;

namespace tolvane {

class FaxRasterImage;

// A page in the pan-and-zoom view: the wheel zooms about the pointer, between half and four times its size.
class FaxZoomView : public ZoomPanView {
  Q_OBJECT
 public:
  static constexpr double kMinScale = 0.5;
  static constexpr double kMaxScale = 4.0;

  explicit FaxZoomView(QWidget* parent = nullptr);
  FaxRasterImage* image() const;
};

class FaxPreviewScreen : public QWidget {
  Q_OBJECT
 public:
  // Without preview arguments the page says it cannot open the fax and loads nothing.
  explicit FaxPreviewScreen(const QVariant& argument, QWidget* parent = nullptr);

  int pageIndex() const { return pageIndex_; }
  int pageCount() const { return pageCount_; }
  bool loading() const { return loading_; }
  bool downloading() const { return downloading_; }
  std::optional<QString> errorText() const { return error_; }
  QString title() const;
  FaxZoomView* viewer() const { return viewer_; }

  void load();
  void show(int index);
  void download();

 private:
  void render();

  std::optional<FaxPreviewArgs> args_;
  FaxFileCache::PageHold pageHold_ = FaxFileCache::instance().holdPages();
  int pageIndex_ = 0;
  int pageCount_ = 0;
  std::optional<FaxRenderedPage> page_;
  bool loading_ = true;
  bool downloading_ = false;
  std::optional<QString> error_;
  quint64 generation_ = 0;  // a newer load or switch makes an older one's answer stale

  QWidget* titleLabel_;
  QToolButton* save_;
  QWidget* saveSpinner_;
  QStackedLayout* body_;
  FaxZoomView* viewer_;
  QWidget* spinner_;
  QWidget* overSpinner_;
  QWidget* failure_;
  QToolButton* previous_;
  QToolButton* next_;
};

}  // namespace tolvane
