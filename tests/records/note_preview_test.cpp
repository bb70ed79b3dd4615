// Notes, link previews and pending attachments.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "fixtures.h"
#include "models/chat_attachment_model.h"
#include "models/link_preview_model.h"
#include "models/note_model.h"

using namespace tolvane;
using tolvane::test::loadRecordFixture;
using tolvane::test::throughText;

namespace {

TEST(NoteModelTest, FixtureReadsAndRoundTrips) {
  // The clock has to be in place before the notes are read, because a note without a creation time
  // takes the current time of Clock, which is compared further down.
  ScopedVirtualClock clock;
  const Json reply = loadRecordFixture(QStringLiteral("notes.json"));
  QList<NoteModel> notes;
  for (const Json& item : reply["data"]) notes.append(NoteModel::fromJson(item));

  EXPECT_EQ(notes[0].officeId, 12);
  // A creator without an email is still a creator, with empty text in that member; notes[1] below
  // shows the other case, where there is no creator at all.
  EXPECT_EQ(notes[0].creator->email, "");
  EXPECT_EQ(notes[0].contact->id, 802);
  EXPECT_EQ(notes[0].updatedAt->toIsoStdString(), "2025-06-02T10:30:00.250Z");

  EXPECT_EQ(notes[1].id, 42);
  EXPECT_EQ(notes[1].content, "Body text wins when content is missing");
  // The comparison is by instant, so it does not matter whether the filled-in time is local or
  // UTC.
  EXPECT_TRUE(notes[1].createdAt.isAtSameMomentAs(DateTime::fromQDateTime(Clock::current().now())));
  EXPECT_EQ(notes[1].creator, std::nullopt);
  EXPECT_EQ(notes[1].contact, std::nullopt);

  EXPECT_EQ(notes[2].id, -1);  // 42.0 is no integer here
  EXPECT_EQ(notes[2].content, "");
  EXPECT_EQ(notes[2].organizationId, std::nullopt);
  EXPECT_EQ(notes[2].officeId, 12);

  // The trip through text also covers the notes with a filled-in time or an id of -1, so fallback
  // values must survive writing too.
  for (const auto& note : notes) EXPECT_EQ(NoteModel::fromJson(throughText(note.toJson())), note);
  const Json written = notes[1].toJson();
  // A missing update time is written as null under its key and not left out, while the creation
  // time always has a value to write.
  EXPECT_TRUE(written["updated_at"].is_null());
  EXPECT_TRUE(written["created_at"].is_string());
  EXPECT_EQ(notes[0].toJson()["creator"]["email"], "");
}

TEST(NoteModelTest, IdRule) {
  // Here -1 means that no id could be read. Integers and integer texts with outer spaces are
  // taken; 42.0 is refused even though its value is whole.
  const struct {
    const char* id;
    qint64 expected;
  } cases[] = {{"42", 42},   {R"("42")", 42}, {R"(" 42 ")", 42}, {"42.0", -1},
               {"true", -1}, {R"("4x")", -1}, {"null", -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(NoteModel::fromJson(Json::parse(std::string(R"({"id":)") + c.id + "}")).id, c.expected) << c.id;
  }
  EXPECT_EQ(NoteModel::fromJson(Json::parse("{}")).id, -1);
}

TEST(LinkPreviewModelTest, CacheEntriesReadAndWrite) {
  const Json cache = loadRecordFixture(QStringLiteral("link_previews.json"));
  const auto read = [&](const char* key) { return LinkPreviewModel::fromJson(cache[key]); };

  const auto full = read("https://example.test/article");
  EXPECT_TRUE(full.hasContent());
  // Writing must reproduce the cache entry exactly, so a key that toJson adds or drops fails here.
  EXPECT_EQ(full.toJson(), cache["https://example.test/article"]);

  const auto imageOnly = read("https://example.test/image-only");
  EXPECT_TRUE(imageOnly.hasContent());
  EXPECT_EQ(imageOnly.description, std::nullopt);

  const auto descriptionOnly = read("https://example.test/description-only");
  // A description alone is not worth a preview, whereas the image alone above is enough.
  EXPECT_FALSE(descriptionOnly.hasContent());
  EXPECT_EQ(descriptionOnly.url, "");
  EXPECT_EQ(descriptionOnly.siteName, "5");
  const Json written = descriptionOnly.toJson();
  EXPECT_EQ(written["url"], "");
  EXPECT_TRUE(written["title"].is_null());

  const auto odd = read("https://example.test/odd-kinds");
  // Numbers and flags in text members are taken in their JSON spelling, so 17 becomes "17" and
  // true becomes "true".
  EXPECT_EQ(odd.url, "17");
  EXPECT_EQ(odd.siteName, "true");
  EXPECT_EQ(odd.title, "3.5");
  EXPECT_EQ(odd.imageUrl, std::nullopt);
  EXPECT_TRUE(odd.hasContent());
}

TEST(ChatAttachmentModelTest, Kinds) {
  // The kind comes from the MIME type and is sensitive to case: "IMAGE/PNG" is neither an image
  // nor a video.
  const struct {
    const char* type;
    bool image;
    bool video;
  } cases[] = {{"image/png", true, false},
               {"IMAGE/PNG", false, false},
               {"video/mp4", false, true},
               {"application/pdf", false, false},
               {"", false, false}};
  for (const auto& c : cases) {
    const ChatAttachmentModel a{"/tmp/x", "x", c.type};
    EXPECT_EQ(a.isImage(), c.image) << c.type;
    EXPECT_EQ(a.isVideo(), c.video) << c.type;
  }
}

}  // namespace
