#pragma once

// Shows an image from a path by its kind: an application asset ("assets/..."), a local file ("/..." or
// "file:", or a drive letter), drawn as a vector picture when the name ends in ".svg", else as a raster
// picture. Fit "cover" fills the box and crops, "contain" fits inside it. Network images belong to the
// messaging views, which fetch them and hand the bytes over (`setData`): such a path alone draws nothing.

#include <QPixmap>
#include <QWidget>
#include <memory>

class QSvgRenderer;

namespace tolvane {

enum class ImageFit { Cover, Contain };

class ImageWidget : public QWidget {
  Q_OBJECT
 public:
  // `width`/`height` of 0 follow the image: given a height alone, the width keeps the image's proportions.
  explicit ImageWidget(const QString& path, int width = 0, int height = 0, std::optional<ImageFit> fit = {},
                       QWidget* parent = nullptr);
  ~ImageWidget() override;

  // Where an asset path is read from (the application's resources).
  static QString resolve(const QString& path);
  bool isLoaded() const;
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
};

}  // namespace tolvane
