#pragma once

// A fax page on screen: `FaxRasterImage` draws rendered RGBA pixels fitted inside its box without cropping
// (a standard-resolution page stretched to its true proportions), and `FaxThumbnail` draws the first page
// of a fax from the page cache, scaled down, loading it once and picking up a page rendered by anyone else.

#include "models/date_time.h"
#include "services/fax/fax_file_cache.h"
#include "services/fax/fax_pages.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

namespace tolvane {

class FaxRasterImage : public QWidget {
  Q_OBJECT
 public:
  explicit FaxRasterImage(QWidget* parent = nullptr);
  // Pixels whose length is not width × height × 4 are refused: the fax icon shows instead.
  void setPixels(const FaxPixelBuffer& pixels, int displayHeight);
  bool failed() const { return failed_; }
  bool hasImage() const { return !image_.isNull(); }
  // Where the page is drawn inside the widget (empty without an image).
  QRectF pageRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QByteArray source_;
  QImage image_;
  int displayHeight_ = 0;
  bool failed_ = false;
};

class FaxThumbnail : public QWidget {
  Q_OBJECT
 public:
  struct Fax {
    qint64 chatId = 0;
    qint64 messageId = 0;
    QString peer;
    std::optional<DateTime> createdAt;
  };
  FaxThumbnail(Fax fax, std::function<void()> open, QWidget* parent = nullptr);
  ~FaxThumbnail() override;

  bool failed() const { return failed_; }
  bool showsPage() const;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void load();
  void render();

  Fax fax_;
  std::function<void()> open_;
  int listener_ = 0;
  FaxFileCache::PageHold pageHold_ = FaxFileCache::instance().holdPages();
  bool failed_ = false;
  QByteArray drawnSource_;  // the cached page last scaled, so a redraw does not scale it again
  FaxRasterImage* image_ = nullptr;
  QWidget* spinner_ = nullptr;
  QWidget* placeholder_ = nullptr;
};

// The tappable panel shown when a fax cannot be drawn: a grey fax icon over "Couldn't open this fax".
QWidget* faxPlaceholder(std::function<void()> open, QWidget* parent = nullptr);

}  // namespace tolvane
