// The composer's paste against the system clipboard of a virtual X display, filled by another program (xclip)
// as a file manager, an image viewer or a browser would.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include "support/test_environment.h"
#include "support/x_session.h"

using tolvane::test::binaryPath;
using tolvane::test::waitUntil;
using tolvane::test::XSession;

namespace {

// Encodes a 6x6 blue square in memory. The test calls it for the file, the clipboard content and
// the expected size, so the three agree.
QByteArray pngBytes() {
  QImage image(6, 6, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

}  // namespace

// For each case, one xclip process holds the clipboard while a separate probe process pastes it
// and prints the result, which is compared as text.
TEST(ChatFieldClipboard, ContentCopiedInAnotherProgramBecomesAttachments) {
  if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) GTEST_SKIP() << "xclip is not installed";
  XSession x;
  ASSERT_TRUE(x.ok());
  QTemporaryDir dir;
  const QString png = dir.filePath(QStringLiteral("blue.png"));
  {
    // The inner scope closes the file, so its bytes are on disk before the probe opens it.
    QFile file(png);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pngBytes());
  }
  const QString photo = dir.filePath(QStringLiteral("holiday photo.jpg"));
  {
    QFile file(photo);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Four marker bytes plus 18 characters of text make the 22 bytes expected in the first case.
    file.write("\xFF\xD8\xFF\xE0 not really a jpeg");
  }
  const QByteArray pngSize = QByteArray::number(pngBytes().size());

  struct Case {
    const char* name;
    // The clipboard format under which xclip offers the content; it differs in each case.
    QString target;
    QByteArray content;
    QByteArray expected;
  };
  // The file address is percent-encoded, so "holiday photo.jpg" travels as "holiday%20photo.jpg"
  // and has to come back with its space.
  const QList<Case> cases{
      {"files from a file manager", "text/uri-list", QUrl::fromLocalFile(photo).toEncoded() + "\r\n",
       "holiday photo.jpg\timage/jpeg\t22\n"},
      {"an image from an image viewer", "image/png", pngBytes(), "pasted_image.png\timage/png\t" + pngSize + "\n"},
      {"HTML with a data-URL image", "text/html",
       "<meta charset='utf-8'><img src=\"data:image/png;base64," + pngBytes().toBase64() + "\">",
       "pasted_image.png\timage/png\t" + pngSize + "\n"},
      {"an image address", "UTF8_STRING", "https://images.example/blue.png",
       "pasted_image.png\timage/png\t" + pngSize + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QProcess owner;
    owner.setProcessEnvironment(x.environment());
    // With -quiet xclip stays in the foreground, so this process remains the clipboard owner and
    // can be killed at the end of the case.
    owner.start(QStringLiteral("xclip"), {"-quiet", "-selection", "clipboard", "-t", c.target, "-i"});
    ASSERT_TRUE(owner.waitForStarted());
    owner.write(c.content);
    // xclip reads its input to the end, so the channel must be closed before it can offer
    // anything.
    owner.closeWriteChannel();
    // A started process may not own the clipboard yet. Waiting for this case's own target also
    // rules out an answer left from the previous case.
    ASSERT_TRUE(waitUntil([&] {
      return x.run(QStringLiteral("xclip"), {"-o", "-selection", "clipboard", "-t", "TARGETS"}).contains(c.target);
    })) << "xclip took the clipboard";

    QProcess probe;
    QProcessEnvironment env = x.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("TOLVANE_PROBE_PNG"), png);
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(binaryPath(QStringLiteral("tests/ui/chat_field_paste_probe")), {});
    ASSERT_TRUE(probe.waitForFinished(60000));
    const QByteArray printed = probe.readAllStandardOutput();
    // For the first case the whole output would be the "holiday photo.jpg" line followed by
    // "draft", a tab and a line end, which means an empty draft.
    EXPECT_TRUE(printed.startsWith(c.expected)) << printed.toStdString();
    EXPECT_TRUE(printed.endsWith("draft\t\n")) << "nothing went into the draft: " << printed.toStdString();
    // The owner serves the content on request, so it is stopped only after the probe has finished.
    owner.kill();
    owner.waitForFinished();
  }
}
