// The application's own PNG pictures read with libpng give what Qt's reader gives: the same size before
// decoding, the same pixels, the same alpha, or nothing for one with colour-space chunks (which then goes to
// Qt's reader); a file that is no PNG, or a cut one, gives nothing.
#include "presentation/widgets/asset_png.h"

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QDirIterator>
#include <QImageReader>
#include <QTemporaryDir>

namespace tolvane {
namespace {

TEST(AssetPng, EveryPngOfTheAssetsReadsAsQtReadsIt) {
  int pictures = 0, decoded = 0;
  for (QDirIterator it(QStringLiteral(":/assets"), {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
       it.hasNext();) {
    const QString path = it.next();
    SCOPED_TRACE(path.toStdString());
    ++pictures;
    QImageReader reader(path, "png");
    const QImage expected = reader.read();
    ASSERT_FALSE(expected.isNull());
    EXPECT_EQ(asset_png::size(path), expected.size());
    const QImage image = asset_png::read(path);
    if (!expected.colorSpace().isValid()) {
      ASSERT_FALSE(image.isNull());
    }
    if (image.isNull()) {
      EXPECT_TRUE(expected.colorSpace().isValid());
      continue;
    }
    ++decoded;
    EXPECT_EQ(image.hasAlphaChannel(), expected.hasAlphaChannel());
    EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
  }
  EXPECT_GE(pictures, 2);
  EXPECT_GE(decoded, 1);  // the splash's background
}

TEST(AssetPng, NoPngOrACutOneGivesNothing) {
  QFile whole(QStringLiteral(":/assets/images/splash_bg.png"));
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  const QByteArray bytes = whole.readAll();
  QTemporaryDir dir;
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"empty", {}},
      {"text", QByteArrayLiteral("not a picture at all, but long enough to have a header")},
      {"signature only", bytes.left(8)},
      {"header only", bytes.left(33)},
      {"cut in its data", bytes.left(bytes.size() / 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.bytes);
    file.close();
    EXPECT_TRUE(asset_png::read(path).isNull());
  }
  EXPECT_FALSE(asset_png::size(dir.filePath(QStringLiteral("empty.png"))).isValid());
  EXPECT_FALSE(asset_png::size(dir.filePath(QStringLiteral("text.png"))).isValid());
  EXPECT_TRUE(asset_png::read(dir.filePath(QStringLiteral("missing.png"))).isNull());
}

}  // namespace
}  // namespace tolvane
