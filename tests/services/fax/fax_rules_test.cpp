// The fax rules: how a fax's status reads, which documents may be sent, how sizes and numbers read, and how
// a downloaded body and its Content-Disposition are read.
#include "core/clock.h"
#include "models/fax_status.h"
#include "services/fax/fax_download.h"
#include "services/fax/fax_rules.h"
#include "support/test_environment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using test::q;

// Builds a message through the same JSON parsing that real replies use, with the fax details
// nested under metadata. The fax object is taken by value, so adding the two-page TIFF does not
// touch the caller's copy.
FaxMessage fax(const char* direction, const char* status, Json fax = Json::object(), bool withTiff = false) {
  if (withTiff) fax["tiff"] = {{"key", "f.tif"}, {"pages", 2}};
  return FaxMessage::fromJson({{"id", 1}, {"direction", direction}, {"status", status}, {"metadata", {{"fax", fax}}}});
}

// One row of the table: a message and the whole view expected for it. Going by the case names, the
// three booleans in a view stand for preview, retry and delete, in that order.
struct StatusCase {
  const char* name;
  FaxMessage message;
  FaxStatusView view;
};

TEST(FaxStatusTest, DescribeFaxTable) {
  const auto none = std::nullopt;
  // For incoming faxes a failed status is reported as such, and otherwise the file status decides.
  // For outgoing ones the stage only matters while queued. A page count of 0 gives way to the
  // TIFF's 2, but a count of 1 wins over it. Error texts are trimmed, and one that is blank after
  // trimming counts as none. An empty direction with an unknown status reads as queued, yet unlike
  // a real queued fax it may be deleted.
  const std::vector<StatusCase> cases = {
      {"incoming failed keeps preview", fax("incoming", "failed", {{"error", "  line busy "}}, true),
       {q("Incoming fax failed"), FaxTone::red, true, false, true, q("line busy")}},
      {"incoming file failed offers no preview", fax("incoming", "received", {{"file_status", "failed"}, {"file_error", "gone"}}, true),
       {q("File unavailable"), FaxTone::red, false, false, true, q("gone")}},
      {"incoming still arriving", fax("incoming", "received", {{"file_status", "pending"}}, true),
       {q("Receiving…"), FaxTone::blue, false, false, false, none}},
      {"incoming ready, pages from the TIFF", fax("incoming", "received", {{"file_status", "ready"}, {"pages", 0}}, true),
       {q("Received · 2 pages"), FaxTone::green, true, false, true, none}},
      {"queued sending", fax("outgoing", "queued", {{"stage", "sending"}}, true),
       {q("Sending…"), FaxTone::blue, false, false, false, none}},
      {"queued converting", fax("outgoing", "queued", {{"stage", "converting"}}, true),
       {q("Preparing…"), FaxTone::grey, false, false, false, none}},
      {"queued other stage", fax("outgoing", "queued", {{"stage", "dialing"}}),
       {q("Queued"), FaxTone::grey, false, false, false, none}},
      {"sent one page", fax("outgoing", "sent", {{"pages", 1}}, true),
       {q("Sent · 1 page"), FaxTone::green, true, false, true, none}},
      {"failed with TIFF retries", fax("outgoing", "failed", {{"error", "   "}}, true),
       {q("Failed"), FaxTone::red, true, true, true, none}},
      {"failed without TIFF only deletes", fax("outgoing", "failed", {{"error", "no answer"}}),
       {q("Failed"), FaxTone::red, false, false, true, q("no answer")}},
      {"unknown direction counts as outgoing", fax("", "delivered"), {q("Queued"), FaxTone::grey, false, false, true, none}},
  };
  for (const StatusCase& c : cases) EXPECT_EQ(describeFax(c.message), c.view) << c.name;
  // The conversation list shows the same label as the status view, behind a fixed prefix.
  EXPECT_EQ(faxListPreview(fax("outgoing", "queued", {{"stage", "sending"}})), q("Fax · Sending…"));
}

// Gives the validation tests a real file on disk, because the rules also refuse a path that is
// empty, missing or a folder.
class FaxFileRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::testRoot() + q("/fax_rules");
    QDir().mkpath(dir);
    // Opening for writing truncates the file, so a copy left by an earlier test or run does no
    // harm.
    QFile file(existing());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4");
  }
  QString existing() const { return dir + q("/doc.pdf"); }
  // Each document points at the same existing file and differs only in its stated name and size.
  // The extension and size rules are thus tested on those two fields, without writing a 10 MiB
  // file.
  FaxLocalFile doc(const char* name, qint64 size = 100) const { return {existing(), q(name), size}; }
  QString dir;
};

TEST_F(FaxFileRulesTest, ValidateFaxFiles) {
  // Five entries for one and the same file pass, so duplicates are not refused.
  const QList<FaxLocalFile> five(5, doc("a.pdf"));
  // These names would fail the extension rule too. Getting the message about the count shows that
  // the count is checked first.
  QList<FaxLocalFile> sixBroken(6, doc("a.exe"));
  struct Case {
    const char* name;
    QList<FaxLocalFile> files;
    std::optional<QString> error;
  } cases[] = {
      {"empty", {}, q("Attach at least one PDF or image")},
      {"five pass", five, std::nullopt},
      {"six refused before any file is looked at", sixBroken, q("Attach at most 5 files")},
      {"extension in capitals", {doc("REPORT.PDF")}, std::nullopt},
      {"every extension", {doc("a.png"), doc("b.JPeG"), doc("c.gif"), doc("d.webp"), doc("e.avif")}, std::nullopt},
      {"tif and tiff", {doc("a.tif"), doc("b.tiff"), doc("c.jpg")}, std::nullopt},
      {"last extension counts", {doc("scan.pdf.exe")}, q("Only PDF and supported images can be sent")},
      {"no dot", {doc("scan")}, q("Only PDF and supported images can be sent")},
      {"exactly 10 MiB", {doc("a.pdf", 10'485'760)}, std::nullopt},
      {"one byte more", {doc("a.pdf", 10'485'761)}, q("Each file must be 10 MB or smaller")},
      {"first failure decides", {doc("a.pdf", 10'485'761), doc("b.exe")}, q("Each file must be 10 MB or smaller")},
      {"deleted after picking", {FaxLocalFile{dir + q("/gone.pdf"), q("gone.pdf"), 10}}, q("Couldn't open this fax")},
      {"empty path", {FaxLocalFile{QString(), q("a.pdf"), 10}}, q("Couldn't open this fax")},
      {"a folder is no document", {FaxLocalFile{dir, q("a.pdf"), 10}}, q("Couldn't open this fax")},
  };
  // Files are judged in list order: with an oversize a.pdf before b.exe, the size message is
  // returned and the second file's extension does not matter. The size limit is inclusive, 10 *
  // 1,048,576 = 10,485,760 bytes.
  for (const Case& c : cases) EXPECT_EQ(validateFaxFiles(c.files), c.error) << c.name;
}

TEST(FaxRulesTest, FileSizesRead) {
  // Kilobytes are rounded to whole numbers: 1535 / 1024 = 1.499 gives 1 and 1536 / 1024 = 1.5
  // gives 2. The unit is chosen before rounding, so 1,048,575 bytes read as 1024 KB and not as 1.0
  // MB. Megabytes keep one decimal.
  const std::pair<qint64, const char*> cases[] = {{0, "0 B"},          {1023, "1023 B"},       {1024, "1 KB"},
                                                  {1535, "1 KB"},      {1536, "2 KB"},         {1'048'575, "1024 KB"},
                                                  {1'048'576, "1.0 MB"}, {2'621'440, "2.5 MB"}, {10'485'760, "10.0 MB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(formatFaxFileSize(bytes), q(text)) << bytes;
}

TEST(FaxRulesTest, NumbersNormalise) {
  // A number needs a single leading plus and 7 to 15 ASCII digits. Spaces, tabs, no-break spaces,
  // parentheses and hyphens are dropped, while a dot or a letter makes the whole number invalid
  // instead of being skipped.
  const std::pair<const char*, std::optional<QString>> cases[] = {
      {"+1 (512) 555-0101", q("+15125550101")},
      {"\t+1 512\u00a0555 0101 ", q("+15125550101")},
      {"15125550101", std::nullopt},
      {"+123456", std::nullopt},
      {"+1234567", q("+1234567")},
      {"+123456789012345", q("+123456789012345")},
      {"+1234567890123456", std::nullopt},
      {"+1.512.555.0101", std::nullopt},
      {"+1512555O101", std::nullopt},
      {"++15125550101", std::nullopt},
      {"+١٢٣٤٥٦٧٨", std::nullopt},  // digits of another script are no fax number
  };
  for (const auto& [typed, expected] : cases) EXPECT_EQ(normalizeFaxNumber(q(typed)), expected) << typed;
}

TEST(FaxDownloadTest, BodiesThatAreErrors) {
  // Builds the body byte by byte because TIFF signatures contain zero bytes, at which a plain C
  // string would end.
  const auto bytes = [](std::initializer_list<int> b) {
    QByteArray out;
    for (int v : b) out.append(static_cast<char>(v));
    return out;
  };
  // No value means that the body is taken as a file. The signature is looked at first, so a brace
  // right after a TIFF header does not make the body JSON. A body that is blank, or whose first
  // visible character opens a JSON object or array, is an error. Its message is used, trimmed,
  // only if the JSON parses to an object with a non-blank string there; otherwise the general text
  // stands in.
  const std::pair<QByteArray, std::optional<QString>> cases[] = {
      {bytes({0x49, 0x49, 0x2A, 0x00}) + "{damaged", std::nullopt},
      {bytes({0x4D, 0x4D, 0x00, 0x2B, 0x01}), std::nullopt},
      {bytes({0x49, 0x49, 0x2A, 0x01}), std::nullopt},  // no TIFF, but no JSON either: taken as the file
      {QByteArray("%PDF-1.7\n..."), std::nullopt},
      {QByteArray(" \r\n\t "), q("Couldn't open this fax")},
      {QByteArray(), q("Couldn't open this fax")},
      {QByteArray("\n {\"success\": false, \"message\": \"  Fax file expired \"}"), q("Fax file expired")},
      {QByteArray("{\"message\": \"   \"}"), q("Couldn't open this fax")},
      {QByteArray("{\"message\": 42}"), q("Couldn't open this fax")},
      {QByteArray("[{\"message\": \"x\"}]"), q("Couldn't open this fax")},
      {QByteArray("{\"message\": \"cut"), q("Couldn't open this fax")},
      {QByteArray("{\"message\": \"\xff\xfe\"}"), q("Couldn't open this fax")},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(faxJsonErrorMessage(body), expected) << body.toStdString();
  // Three bytes are one short of the four-byte signature, so the check must fail without reading
  // past the end.
  EXPECT_FALSE(isFaxTiff(bytes({0x49, 0x49, 0x2A})));
}

TEST(FaxDownloadTest, NamesFromContentDisposition) {
  // The encoded UTF-8 name is tried first, then the plain one, with parameter and charset names
  // matched in any letter case. A quoted name keeps its spaces, and an unquoted one ends at the
  // semicolon. The lone %E9 is refused because it is Latin-1 for é, which UTF-8 writes as %C3%A9.
  // A name under another charset is returned undecoded, prefix included.
  const std::pair<const char*, std::optional<QString>> cases[] = {
      {"attachment; filename*=UTF-8''Fax%20Report%C3%A9.tif; filename=\"plain.tif\"", q("Fax Reporté.tif")},
      {"attachment; FILENAME*=utf-8''a%2Bb.tif", q("a+b.tif")},
      {"attachment; filename*=ISO-8859-1''x.tif", q("ISO-8859-1''x.tif")},
      {"attachment; filename=\" spaced name.tif \"", q(" spaced name.tif ")},
      {"attachment; filename=fax-7.tif; size=100", q("fax-7.tif")},
      {"attachment; filename=\"\"", std::nullopt},
      {"inline", std::nullopt},
      {"", std::nullopt},
      // An encoded name that does not decode gives way to the next rule, never failing the download.
      {"attachment; filename*=UTF-8''bad%zz.tif; filename=\"good.tif\"", q("good.tif")},
      {"attachment; filename*=UTF-8''bad%E9.tif", std::nullopt},
      {"attachment; filename*=UTF-8''trail%", std::nullopt},
      // Names that would leave the folder they are saved in are not used.
      {"attachment; filename*=UTF-8''..%2F..%2F.bashrc; filename=\"fax.tif\"", q("fax.tif")},
      {"attachment; filename=\"..\\\\evil.tif\"", std::nullopt},
      {"attachment; filename=\"..\"", std::nullopt},
      {"attachment; filename=\"a\nb.tif\"", std::nullopt},
  };
  for (const auto& [header, expected] : cases) EXPECT_EQ(faxFileNameFromDisposition(q(header)), expected) << header;
}

TEST(FaxDownloadTest, FallbackNames) {
  // Half past eleven at night, local time, tells the local date from the UTC one: five hours west
  // of UTC it is already 4 March in UTC, but the file name must say 3 March.
  const DateTime march3 = DateTime::fromQDateTime(QDateTime(QDate(2025, 3, 3), QTime(23, 30), Qt::LocalTime));
  // Only the digits of the number go into the name, and a caller without digits gets the word
  // "file" in their place.
  EXPECT_EQ(fallbackFaxFileName(q("+1 (512) 555-0101"), march3), q("fax-15125550101-2025-03-03.tif"));
  EXPECT_EQ(fallbackFaxFileName(q("Anonymous"), march3), q("fax-file-2025-03-03.tif"));
  // Without a date, today on the application's clock.
  ScopedVirtualClock clock;
  // The expected date is read from the virtual clock too, since the system's date may differ from
  // it.
  const QDate today = clock->now().toLocalTime().date();
  EXPECT_EQ(fallbackFaxFileName(q("7"), std::nullopt), q("fax-7-") + today.toString(q("yyyy-MM-dd")) + q(".tif"));
}

}  // namespace
}  // namespace tolvane
