// Message media: attachments read from metadata (server entries never name local files), the image and
// video tests, file names chosen and cleaned for saving, unique names in the save folder, and the message
// clipboard's copy folder (private, pruned after 24 hours) and file names.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QClipboard>

#include "cache/await_sync.h"
#include "services/messaging/clipboard/message_clipboard.h"
#include "services/messaging/media/media_save_utils.h"
#include "services/messaging/media/mms_media_utils.h"
#include "support/test_environment.h"

namespace tolvane {
namespace {

using test::awaitSync;

using test::q;

AppConfig mediaConfig() {
  AppConfig config;
  config.mediaOrigin = q("https://media.example.com/");
  return config;
}

TEST(MessageMediaTest, AttachmentsFromMetadataAreUniformAndNeverLocal) {
  // A null "attachments" must not hide the entries under "media". Of the four entries there, the
  // bare string is dropped and the three objects survive in order, so list[1] is the file address
  // and list[2] the CDN image.
  const Json metadata = {{"attachments", nullptr},
                         {"media", Json::array({Json{{"file_url", "/mms/a.jpg"}, {"file_name", "a.jpg"}, {"path", "/etc/passwd"}},
                                                "not a map",
                                                {{"url", "file:///etc/passwd"}, {"type", "image/png"}},
                                                {{"url", "https://cdn.example.com/b.png"}}})}};
  const auto list = MmsMediaUtils::attachmentsFromMetadata(&metadata, mediaConfig());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["url"], "https://media.example.com/mms/a.jpg");
  EXPECT_EQ(list[0]["name"], "a.jpg");
  EXPECT_EQ(list[0]["contentType"], "");
  // The server's "path" key must be dropped, because the clipboard tests below read an
  // attachment's "path" as a local file to copy.
  EXPECT_FALSE(list[0].contains("path"));
  EXPECT_EQ(list[1]["url"], "");  // a file address from the server names nothing
  EXPECT_EQ(list[1]["name"], "file");
  EXPECT_EQ(list[1]["contentType"], "image/png");
  EXPECT_EQ(list[2]["url"], "https://cdn.example.com/b.png");
  // A null metadata pointer is a valid input and means no attachments; the config may be left out
  // as well.
  EXPECT_TRUE(MmsMediaUtils::attachmentsFromMetadata(nullptr).empty());
  EXPECT_EQ(MmsMediaUtils::resolveUrl(q("   "), mediaConfig()), QString());
}

TEST(MessageMediaTest, ImageAndVideoTests) {
  struct Case {
    const char* type;
    const char* name;
    const char* url;
    // The first five rows fill in just one of type, name and url, which shows that each can decide
    // alone. Types are trimmed and compared without case, and a url's query is ignored, so
    // "x.heic?sig=1" still counts as an image.
    bool image, video;
  } cases[] = {
      {" IMAGE/PNG ", "", "", true, false},
      {"", "scan.TIFF", "", true, false},
      {"", "", "https://m.example.com/x.heic?sig=1", true, false},
      {"", "clip.MOV", "", false, true},
      {"", "", "https://m.example.com/v.mp4?x=1", false, true},
      {"application/pdf", "doc.pdf", "https://m.example.com/doc.pdf", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MmsMediaUtils::isImage(q(c.type), q(c.name), q(c.url)), c.image) << c.name << c.url;
    EXPECT_EQ(MmsMediaUtils::isVideo(q(c.type), q(c.name), q(c.url)), c.video) << c.name << c.url;
  }
}

TEST(MessageMediaTest, LocalPathsOfTheProgramsOwnEntries) {
  EXPECT_EQ(MmsMediaUtils::localFilePath(q("/tmp/a.png")), q("/tmp/a.png"));
  // A Windows drive path is accepted on every platform, so this expectation needs no system check.
  EXPECT_EQ(MmsMediaUtils::localFilePath(q("C:\\Users\\me\\a.png")), q("C:\\Users\\me\\a.png"));
  EXPECT_EQ(MmsMediaUtils::localFilePath(q("file:///tmp/a.png")), q("/tmp/a.png"));
  // Remote addresses and relative names give no local path. QString() compares equal to any empty
  // string, so null and empty results both pass.
  EXPECT_EQ(MmsMediaUtils::localFilePath(q("https://x.example.com/a.png")), QString());
  EXPECT_EQ(MmsMediaUtils::localFilePath(q("a.png")), QString());
}

TEST(MessageMediaTest, SuggestedNamesAreCleanAndSafeOnEverySystem) {
  struct Case {
    const char* source;
    const char* name;
    // A usable name wins over the url. Without one, the url's last part serves only if it has an
    // extension: "my%20photo.png" is decoded and used, while "abc" gives way to the fallback.
    // Names lacking an extension get ".jpg", and the Windows device names CON and LPT1 get a
    // leading underscore, whatever their case or extension.
    const char* expected;
  } cases[] = {
      {"https://m.example.com/mms/abc", "", "mms-image.jpg"},
      {"https://m.example.com/mms/abc", "holiday", "holiday.jpg"},
      {"https://m.example.com/mms/abc", "<report>.pdf", "_report_.pdf"},
      {"https://m.example.com/mms/my%20photo.png?sig=1", "", "my photo.png"},
      {"https://m.example.com/x", "../../etc/passwd.txt", "passwd.txt"},
      {"https://m.example.com/x", "CON.txt", "_CON.txt"},
      {"https://m.example.com/x", "lpt1", "_lpt1.jpg"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MediaSaveUtils::suggestedFileName(q(c.source), q(c.name), q("mms-image.jpg")), q(c.expected)) << c.name;
  }
  // Windows drops trailing dots and spaces from file names, so they are removed here, even when
  // the two alternate.
  EXPECT_EQ(MediaSaveUtils::sanitize(q("notes.txt. . ")), q("notes.txt"));
}

TEST(MessageMediaTest, SavedNamesStayUnique) {
  const QString folder = test::testRoot() + q("/saves");
  QDir().mkpath(folder);
  const QString source = test::testRoot() + q("/photo-source.jpg");
  QFile f(source);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray("\xFF\xD8\xFF\xE0 jpeg", 9));
  f.close();
  // Both "photo.jpg" and its first numbered form are taken, so the search has to go past (1) and
  // settle on (2). Empty files are enough, since only their existence counts.
  for (const char* taken : {"photo.jpg", "photo (1).jpg"}) QFile(folder + u'/' + q(taken)).open(QIODevice::WriteOnly);
  const QString saved = awaitSync(MediaSaveUtils::saveImage(q("photo.jpg"), source, folder));
  EXPECT_EQ(QFileInfo(saved).fileName(), q("photo (2).jpg"));
  // The explicit length keeps the zero byte at the end. Neither "fax" nor the empty argument
  // carries an extension, so ".tif" has to come from the bytes themselves.
  EXPECT_EQ(QFileInfo(awaitSync(MediaSaveUtils::saveBytes(QByteArray("II*\0", 4), q("fax"), q(""), folder))).fileName(),
            q("fax.tif"));
  // A free name is returned without a number, and one without an extension stays that way.
  EXPECT_EQ(MediaSaveUtils::uniqueFile(folder, q("scan")), folder + q("/scan"));
  // A missing source surfaces as an exception from the awaited task, not as an empty path.
  EXPECT_THROW(awaitSync(MediaSaveUtils::saveImage(q("x.jpg"), test::testRoot() + q("/missing.jpg"), folder)),
               std::runtime_error);
}

// The copy folder, the file placer and the pending copy are static state of MessageClipboard and
// outlive a test, so they are reset on both sides of each one. Otherwise a pending copy from one
// test would break the next test's check that none is pending.
class MessageClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = test::testRoot() + q("/clipboard_copies");
    MessageClipboard::setCopyFolderForTesting(folder);
    MessageClipboard::clearPendingForTesting();
  }
  void TearDown() override {
    MessageClipboard::setCopyFolderForTesting({});
    MessageClipboard::setFilePlacerForTesting({});
    MessageClipboard::clearPendingForTesting();
  }
  // EXPECT is used because gtest's fatal ASSERT needs a function returning void. The QFile closes
  // when it goes out of scope, so the bytes are on disk once the path is returned.
  QString file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  QString folder;
};

TEST_F(MessageClipboardTest, ATextOnlyCopyPutsTheTextAndForgetsTheLastCopy) {
  EXPECT_TRUE(awaitSync(MessageClipboard::copyMessage({}, q("hello there"))));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), q("hello there"));
  EXPECT_FALSE(MessageClipboard::pending());
}

TEST_F(MessageClipboardTest, ACopyWhoseFilesAllFailIsReportedAsFailed) {
  const std::vector<Json> attachments{Json{{"url", "https://untrusted.example.com/a.jpg"}, {"name", "a.jpg"}}};
  // The entry has a url and no local path, so its file would have to be fetched first.
  EXPECT_TRUE(MessageClipboard::needsDownload(attachments));
  EXPECT_FALSE(awaitSync(MessageClipboard::copyMessage(attachments, q("caption"))));
  // The text still reaches the clipboard when the files fail; only the return value tells the
  // caller that the copy is incomplete.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), q("caption"));
  EXPECT_FALSE(MessageClipboard::pending());
}

TEST_F(MessageClipboardTest, TheNextCopyPrunesFilesOlderThanADay) {
  QDir().mkpath(folder);
  const QString old = file(folder + q("/old.bin"), "old");
  const QString recent = file(folder + q("/recent.bin"), "recent");
  const QDateTime now = QDateTime::currentDateTimeUtc();
  QFile o(old), r(recent);
  // setFileTime needs an open file, and ReadWrite opens it without truncating. The two ages, 25
  // and 23 hours, lie one hour either side of the 24-hour limit.
  ASSERT_TRUE(o.open(QIODevice::ReadWrite) && o.setFileTime(now.addSecs(-25 * 3600), QFileDevice::FileModificationTime));
  ASSERT_TRUE(r.open(QIODevice::ReadWrite) && r.setFileTime(now.addSecs(-23 * 3600), QFileDevice::FileModificationTime));
  o.close();
  r.close();
  const QString source = file(test::testRoot() + q("/note.txt"), "note");
  // Pruning happens as part of a copy that stores a file, so a real local source is needed to set
  // it off.
  EXPECT_TRUE(awaitSync(MessageClipboard::copyMessage({Json{{"path", source.toStdString()}, {"name", "note.txt"}}}, q(""))));
  EXPECT_FALSE(QFileInfo::exists(old));
  EXPECT_TRUE(QFileInfo::exists(recent));
  // The folder was already created by mkpath above, so the copy has to make an existing folder
  // private too, not just one it creates itself.
  EXPECT_EQ(QFileInfo(folder).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

TEST_F(MessageClipboardTest, CopiedFileNamesTakeTheLastPartAndAKnownExtension) {
  struct Case {
    const char* name;
    const char* source;
    const char* type;
    // An extension is added only when the name does not already seem to have one. The nine letters
    // of "abcdefghi" are too many to count as one, so ".png" is appended, while the seven of
    // "abcdefg" are kept. A name of ".." would point at the parent folder and becomes "file".
    const char* expected;
  } cases[] = {
      {"folder/we:ird?.txt", "", "", "we_ird_.txt"},
      {"", "https://m.example.com/v/clip", "video/quicktime", "clip.mov"},
      {"", "https://m.example.com/v/clip.abcdefghi", "image/png", "clip.abcdefghi.png"},
      {"", "https://m.example.com/v/clip.abcdefg", "image/png", "clip.abcdefg"},
      {"..", "", "", "file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageClipboard::fileName(q(c.name), q(c.source), q(c.type)), q(c.expected)) << c.name << c.source;
  }
}

TEST_F(MessageClipboardTest, FilesTheClipboardRefusesLeaveTheMarker) {
  // The replaced placer stands for a clipboard that refuses file lists. The copy still succeeds,
  // because the prepared files stay pending and the text marker lets a later paste find them.
  MessageClipboard::setFilePlacerForTesting([](const QStringList&) { return false; });
  const QString source = file(test::testRoot() + q("/pic.png"), "png bytes");
  EXPECT_TRUE(awaitSync(MessageClipboard::copyMessage({Json{{"path", source.toStdString()}, {"name", "pic.png"}}}, q("look"))));
  const auto copy = MessageClipboard::pending();
  ASSERT_TRUE(copy);
  EXPECT_FALSE(copy->filesPlaced);
  // The marker starts with U+2063, which has no visible glyph, and the caption follows the prefix
  // directly.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QChar(0x2063) + q("tolvane-file:look"));
  EXPECT_TRUE(MessageClipboard::pendingForMarker(QGuiApplication::clipboard()->text()));
  // value(0) yields an empty string for an empty list, so a missing file fails the check instead
  // of crashing. The stored name has something before "_pic.png", hence endsWith.
  EXPECT_TRUE(QFileInfo(copy->files.value(0)).fileName().endsWith(q("_pic.png")));
}

}  // namespace
}  // namespace tolvane
