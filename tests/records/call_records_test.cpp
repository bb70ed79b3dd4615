// Call records, voicemails and transcription segments.
#include <gtest/gtest.h>

#include "core/config/app_config.h"
#include "core/utils/media_url.h"
#include "fixtures.h"
#include "models/call_transcription_segment.h"
#include "models/cdr_model.h"
#include "models/voicemail_model.h"

using namespace tolvane;
using tolvane::test::loadRecordFixture;
using namespace std::chrono_literals;

namespace {

// Takes the members without the outer braces, so that a case can name just the keys it is about.
// Bad JSON and badly typed members both surface as exceptions from this call.
CdrModel cdr(const char* members) {
  return CdrModel::fromJson(Json::parse(std::string("{") + members + "}"));
}

TEST(CdrModelTest, EveryListedShapeReads) {
  // Fixes the local zone, because the third record's start is read as local time and its text is
  // compared below.
  tolvane::test::ScopedTimeZone zone("UTC");
  const auto records = CdrModel::listFromJson(loadRecordFixture(QStringLiteral("call_records.json"))["data"]);
  ASSERT_EQ(records.size(), 6);  // the bare number is skipped

  const CdrModel& first = records[0];
  EXPECT_EQ(first.phoneNumber, "+15125550147");
  EXPECT_TRUE(first.isIncoming());
  EXPECT_TRUE(first.isAnswered());
  EXPECT_EQ(first.didNumber, "+15125550100");
  EXPECT_EQ(first.extensionRoute, "318");
  EXPECT_EQ(first.userId, 318);
  EXPECT_EQ(first.callCharges, 0.02);
  EXPECT_EQ(first.recordingUrls, QStringList{"recordings/2025/06/9001.wav"});
  // 65 seconds would print this way: one full minute and five seconds, each padded to two digits.
  EXPECT_EQ(first.formattedDuration(), "01:05");
  EXPECT_EQ(first.activityAt(), first.createdAt);

  const CdrModel& second = records[1];
  EXPECT_EQ(second.phoneNumber, "5125550148");
  EXPECT_TRUE(second.isOutgoing());
  EXPECT_FALSE(second.isAnswered());
  EXPECT_EQ(second.recordingUrls, QStringList({"https://media.example.test/a.wav", "c.wav"}));
  // The single address is the first entry of the list.
  EXPECT_EQ(second.recordingUrl, "https://media.example.test/a.wav");
  EXPECT_EQ(second.activityAt(), second.callStartTime);  // zero duration adds nothing

  const CdrModel& third = records[2];
  EXPECT_EQ(third.id, 9003);
  EXPECT_EQ(third.phoneNumber, "5125550149");
  EXPECT_EQ(third.callDuration, 12);
  EXPECT_EQ(third.recordingUrls, QStringList{"rec/9003.wav"});
  // This start is local, not UTC, so the activity time below prints without a trailing Z. It
  // includes the 12 seconds of the call, as the activity time is the start plus the duration here.
  EXPECT_FALSE(third.callStartTime->isUtc());
  EXPECT_EQ(third.activityAt()->toIsoStdString(), "2025-06-02T16:00:12.000");

  const CdrModel& fourth = records[3];
  EXPECT_EQ(fourth.id, 9004);
  // The direction is kept as text even when it is no known word. Such a call is neither incoming
  // nor outgoing, so code that tests one must not assume the other.
  EXPECT_EQ(fourth.direction, "3");
  EXPECT_FALSE(fourth.isIncoming() || fourth.isOutgoing());
  EXPECT_EQ(fourth.recordingUrls, QStringList{"audio/9004.mp3"});
  EXPECT_EQ(fourth.userId, 318);  // a null nested id falls back to "user_id"

  // An absent duration stays distinct from zero: it prints as dashes, whereas 0 prints as "00:00".
  EXPECT_EQ(records[4].callDuration, std::nullopt);
  EXPECT_EQ(records[4].formattedDuration(), "--:--");
  EXPECT_EQ(records[4].userId, 77);
  EXPECT_EQ(records[5].phoneNumber, std::nullopt);
  EXPECT_FALSE(records[5].hasRecording());
  // With no usable date in the record there is no activity time, and callers have to handle the
  // absent value.
  EXPECT_EQ(records[5].activityAt(), std::nullopt);
}

TEST(CdrModelTest, OwnerFilterKeepsOwnAndUnownedRecords) {
  const Json data = loadRecordFixture(QStringLiteral("call_records.json"))["data"];
  QList<qint64> ids;
  // Passing a user id turns the filter on; the test above reads six records from the same data
  // without one.
  for (const auto& r : CdrModel::listFromJson(data, 318)) ids.append(r.id.value_or(0));
  EXPECT_EQ(ids, (QList<qint64>{9001, 9002, 9003, 9004}));  // 9005 is user 77's, 9006 user 400's
  // Anything but an array reads as an empty list.
  EXPECT_TRUE(CdrModel::listFromJson(Json::parse(R"({"a":1})")).isEmpty());
  // A bare number among the elements is skipped, but an object with a malformed member is not: its
  // exception ends the read of the whole list, good elements included.
  const Json withBadElement = Json::parse(R"([{"id":1},{"did":"x"}])");
  EXPECT_THROW(CdrModel::listFromJson(withBadElement), Json::type_error);
}

// A call record is strict about these members: nested records must be objects, their numbers and
// routes text, charges a JSON number and dates text. A wrong type throws instead of being dropped.
TEST(CdrModelTest, MalformedMembersFailTheRead) {
  for (const char* members :
       {R"("did":"x")", R"("did":[1])", R"("call_charges":"0.5")", R"("user":5)", R"("did":{"number":5125550100})",
        R"("user":{"extension_route":101})", R"("created_at":1717000000)"}) {
    EXPECT_THROW(cdr(members), Json::type_error) << members;
  }
  // Empty nested objects are accepted, and so is a whole number for the charges.
  EXPECT_NO_THROW(cdr(R"("did":{},"user":{},"call_charges":1)"));
}

TEST(CdrModelTest, DurationText) {
  // Minutes are not carried over into hours: 6000 seconds are 100 minutes and print as "100:00".
  // Fractions are cut off, so 59.9 gives 59 seconds. A duration given as text is not read and
  // prints as dashes.
  const struct {
    const char* duration;
    const char* text;
  } cases[] = {{"65", "01:05"}, {"59", "00:59"},   {"3600", "60:00"},   {"6000", "100:00"},
               {"0", "00:00"},  {"59.9", "00:59"}, {"\"65\"", "--:--"}, {"null", "--:--"}};
  for (const auto& c : cases) {
    EXPECT_EQ(cdr((std::string(R"("call_duration":)") + c.duration).c_str()).formattedDuration(), c.text) << c.duration;
  }
}

// Keys are tried in a fixed order, and one whose value is blank, null or an object is passed over.
// "dst" comes before "number" whatever their values. A whole number is accepted and turned into
// text, a boolean is not, and text is trimmed.
TEST(CdrModelTest, PhoneNumberKeyOrder) {
  EXPECT_EQ(cdr(R"("phone_number":" ","to":5125550199)").phoneNumber, "5125550199");
  EXPECT_EQ(cdr(R"("number":"1","dst":"2")").phoneNumber, "2");
  EXPECT_EQ(cdr(R"("phone_number":null,"callee":{"n":1},"number":" 3 ")").phoneNumber, "3");
  EXPECT_EQ(cdr(R"("phone_number":true)").phoneNumber, std::nullopt);
}

TEST(VoicemailModelTest, FixtureReads) {
  // Copies the array out of the temporary reply, so the elements used below stay valid.
  const auto list = loadRecordFixture(QStringLiteral("voicemails.json"))["data"];
  const VoicemailModel first = VoicemailModel::fromJson(list[0]);
  EXPECT_EQ(first.id, 71);
  EXPECT_TRUE(first.canTranscribe);
  ASSERT_EQ(first.media.size(), 2);
  EXPECT_EQ(first.media[0].duration, 12s);
  EXPECT_EQ(first.media[1].duration, 0s);
  EXPECT_EQ(first.clipDuration(), 12s);
  EXPECT_EQ(first.receivedByName, "Tomas Ruiz");

  const VoicemailModel second = VoicemailModel::fromJson(list[1]);
  EXPECT_EQ(second.id, 0);
  EXPECT_TRUE(second.media.isEmpty());
  // Without media there is no clip to measure and the duration is zero, not absent.
  EXPECT_EQ(second.clipDuration(), 0s);
  EXPECT_EQ(second.receivedByName, "Ana Lind");

  const VoicemailModel third = VoicemailModel::fromJson(list[2]);
  EXPECT_EQ(third.id, 73);
  // A missing number reads as empty text, but a missing date stays absent.
  EXPECT_EQ(third.phoneNumber, "");
  EXPECT_FALSE(third.read);
  EXPECT_EQ(third.createdAt, std::nullopt);
  EXPECT_TRUE(third.media[0].isTranscribing());
  EXPECT_EQ(third.receivedByName, std::nullopt);
  // A date that is a number makes the read throw, as it does for call records.
  EXPECT_THROW(VoicemailModel::fromJson(Json::parse(R"({"created_at":5})")), Json::type_error);
}

TEST(VoicemailMediaTest, PlayAddress) {
  // A play address is returned untouched, spaces included, and wins over the file address.
  // Otherwise the file address is trimmed and joined to the origin with exactly one slash,
  // whichever side brought one. With neither, the result is empty and not the bare origin.
  const struct {
    const char* origin;
    const char* fileUrl;
    const char* filePlayUrl;
    const char* expected;
  } cases[] = {{"https://media.example.test", "  voicemail/71.wav ", "", "https://media.example.test/voicemail/71.wav"},
               {"https://media.example.test/", "voicemail/71.wav", "", "https://media.example.test/voicemail/71.wav"},
               {"https://media.example.test/", "/voicemail/71.wav", "", "https://media.example.test/voicemail/71.wav"},
               {"https://media.example.test", "x.wav", " https://cdn/x ", " https://cdn/x "},
               {"https://media.example.test", "  ", "", ""}};
  for (const auto& c : cases) {
    VoicemailMedia m;
    m.fileUrl = c.fileUrl;
    m.filePlayUrl = c.filePlayUrl;
    EXPECT_EQ(m.playUrl(c.origin), c.expected) << c.fileUrl;
  }
  // playUrl() without an argument takes the origin from the process-wide configuration. The old
  // one is saved here and put back at the end, since tests running later in the same process would
  // otherwise see the changed origin.
  const AppConfig previous = AppConfig::current();
  AppConfig config = previous;
  config.mediaOrigin = QStringLiteral("https://store.example.test/");
  AppConfig::setCurrent(config);
  VoicemailMedia m;
  m.fileUrl = QStringLiteral("a.wav");
  // An expectation, not an assertion: if it fails, the test still goes on to restore the
  // configuration.
  EXPECT_EQ(m.playUrl(), "https://store.example.test/a.wav");
  AppConfig::setCurrent(previous);
}

TEST(VoicemailModelTest, MergeMedia) {
  const VoicemailModel voicemail = VoicemailModel::fromJson(
      Json::parse(R"({"id":1,"media":[{"id":10,"file_url":"a.wav","duration":5,"transcription_status":"processing"},
                                      {"id":11,"file_url":"b.wav","duration":7}]})"));
  const VoicemailMedia update = VoicemailMedia::fromJson(
      Json::parse(R"({"id":11,"transcription_status":"done","transcription_text":"Hello","duration":0})"));
  // The item is found by its id, 11. Values the update does not really carry leave the old ones in
  // place: the empty address keeps "b.wav" and the zero duration keeps 7 seconds. Text and status
  // are taken over.
  const VoicemailModel merged = voicemail.mergeMedia(update);
  EXPECT_EQ(merged.media[0], voicemail.media[0]);
  EXPECT_EQ(merged.media[1].fileUrl, "b.wav");
  EXPECT_EQ(merged.media[1].duration, 7s);
  EXPECT_EQ(merged.media[1].transcriptionText, "Hello");
  EXPECT_EQ(merged.media[1].transcriptionStatus, "done");
  EXPECT_EQ(voicemail.media[1].transcriptionText, "");  // the original is unchanged

  // Without an id the first item takes it; an absent status reads "none" and so replaces "processing".
  const VoicemailModel first = voicemail.mergeMedia(VoicemailMedia::fromJson(Json::parse(R"({"file_format":"mp3"})")));
  EXPECT_EQ(first.media[0].fileFormat, "mp3");
  EXPECT_EQ(first.media[0].transcriptionStatus, "none");
  // The update has no id of its own, so the item keeps 10.
  EXPECT_EQ(first.media[0].id, 10);

  // With no item to merge into, the update itself becomes the single entry.
  const VoicemailModel empty = VoicemailModel::fromJson(Json::parse(R"({"id":2})")).mergeMedia(update);
  EXPECT_EQ(empty.media, QList<VoicemailMedia>{update});
  EXPECT_EQ(voicemail.copyWith({.read = true}).media, voicemail.media);
}

// The label is trimmed, and a blank speaker gets the general word, so a segment is never shown
// without a label.
TEST(CallTranscriptionSegmentTest, SpeakerLabel) {
  CallTranscriptionSegment s;
  s.speaker = QStringLiteral("  ");
  EXPECT_EQ(s.speakerLabel(), "Speaker");
  s.speaker = QStringLiteral(" Ext 101 ");
  EXPECT_EQ(s.speakerLabel(), "Ext 101");
}

// Runs of slashes on both sides of the joint shrink to one, while those after "https:" stay. An
// empty path gives an empty address, so callers can test for "nothing to play".
TEST(MediaUrlTest, JoinsWithOneSlash) {
  EXPECT_EQ(joinMediaUrl("https://m.test//", "//a/b.wav"), "https://m.test/a/b.wav");
  EXPECT_EQ(joinMediaUrl("https://m.test", ""), "");
}

}  // namespace
