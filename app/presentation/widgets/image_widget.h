#pragma once

// Shows an image from a source by its kind: a web address ("http://", "https://"), an application asset
// ("assets/..."), a local file ("/..." or "file:", or a drive letter), drawn as a vector picture when the name
// ends in ".svg", else as a raster picture. Fit "cover" fills the box and crops, "contain" fits inside it. A web
// picture comes through the media cache with a turning ring while it loads and the placeholder picture when it
// fails; a source of no known kind shows the placeholder. Views that read the bytes themselves hand them over
// (`setData`).

#include <QPixmap>
#include <QWidget>
#include <memory>

class QSvgRenderer;
class QTimer;

namespace tolvane {

enum class ImageFit { Cover, Contain };

class ImageWidget : public QWidget {
  Q_OBJECT
 public:
  // `width`/`height` of 0 follow the image: given a height alone, the width keeps the image's proportions.
  explicit ImageWidget(const QString& path, int width = 0, int height = 0, std::optional<ImageFit> fit = {},
                       QWidget* parent = nullptr);
  ~ImageWidget() override;

  // Where an asset path is read from (the application's resources); empty for a web address.
  static QString resolve(const QString& path);
  static bool isWebSource(const QString& path);
  static constexpr const char* kPlaceholder = "assets/images/placeholder.jpg";
  bool isLoaded() const;
  // A web picture still on its way.
  bool isLoading() const { return loading_; }
  // The placeholder stands in for the picture (a web picture that failed, a source of no known kind).
  bool showsPlaceholder() const { return placeholder_; }
  // Loads a web picture into the view (as the constructor does for a web source); the view keeps its size.
  void loadFromWeb(const QString& url);
  // Shows `bytes` (SVG when `vector`); false when they decode to no picture.
  bool setData(const QByteArray& bytes, bool vector);
  QSize naturalSize() const;
  QSize sizeHint() const override;
  // Scale about the centre, for animated pictures (1 = as laid out).
  void setScale(double scale);
  double scale() const { return scale_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString path_;
  int width_, height_;
  ImageFit fit_;
  bool vector_ = false;
  QPixmap raster_;
  // A raster picture not decoded yet, and its size as its header gives it.
  QString undecoded_;
  QSize undecodedSize_;
  std::unique_ptr<QSvgRenderer> svg_;
  double scale_ = 1.0;
  bool loading_ = false;
  bool placeholder_ = false;
  QPixmap placeholderPicture_;
  int spinAngle_ = 0;
  QTimer* spinTimer_ = nullptr;
  quint64 webLoad_ = 0;
};

}  // namespace tolvane
