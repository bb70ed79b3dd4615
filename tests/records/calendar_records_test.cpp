// Calendar events with their fallbacks, the upsert body and member availability.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "fixtures.h"
#include "models/calendar_event_model.h"

using namespace tolvane;
using tolvane::test::loadRecordFixture;
using tolvane::test::parse;

namespace {

// Gives the moment in local time, the form in which fromJson delivers event dates. The text must
// be a readable date, since value() is called without a check.
DateTime at(const char* iso) {
  return DateTime::parse(std::string_view(iso)).value().toLocal();
}

// A fully filled callback that serves as the fallback in the reading tests and as the source of
// the upsert bodies. Its title has outer spaces: a read that falls back to it keeps them, the
// upsert body trims them.
CalendarEventModel sentEvent() {
  CalendarEventModel e;
  e.id = QStringLiteral("1718000000000000");
  e.type = CalendarEventType::callback;
  e.title = QStringLiteral(" Call back ");
  e.description = QStringLiteral("about the invoice");
  e.eventStart = at("2025-06-11T09:00:00Z");
  e.eventEnd = at("2025-06-11T09:15:00Z");
  e.contact = ContactModel::unsaved(QStringLiteral("5125550150"), QStringLiteral("Mira"));
  // unsaved() leaves the id at -1. With 12 in its place the contact counts as saved, and 12 is the
  // id that ContactRules expects whenever the fallback supplies it.
  e.contact->id = 12;
  e.meetingLink = QStringLiteral("https://meet.example.test/x");
  return e;
}

// Local times depend on the zone and default dates on the present moment, so both are pinned for
// the length of one test. Several checks compare a default with DateTime::now() exactly, which
// needs a clock that does not move between the read and the check.
class CalendarTest : public ::testing::Test {
 protected:
  // In June this zone is five hours behind UTC, which is what turns 04:00 local into 09:00Z in
  // UpsertBodies.
  tolvane::test::ScopedTimeZone zone_{"America/Chicago"};
  ScopedVirtualClock clock_;
};

TEST_F(CalendarTest, FixtureEvents) {
  const Json reply = loadRecordFixture(QStringLiteral("calendar_events.json"));
  const Json& data = reply["data"];
  const auto meeting = CalendarEventModel::fromJson(data[0]);
  EXPECT_EQ(meeting.id, "9101");
  EXPECT_EQ(meeting.type, CalendarEventType::meeting);
  // Reading keeps the outer spaces of a title; trimming happens when the upsert body is written.
  EXPECT_EQ(meeting.title, " Weekly dispatch sync ");
  EXPECT_FALSE(meeting.eventStart.isUtc());
  EXPECT_EQ(meeting.eventStart, at("2025-06-10T14:00:00Z"));
  ASSERT_EQ(meeting.members.size(), 2);
  EXPECT_EQ(meeting.members[0].id, 322);
  EXPECT_EQ(meeting.members[1].id, 5);
  EXPECT_EQ(meeting.members[1].name, "x@example.test");
  EXPECT_EQ(meeting.members[1].agentState, "offline");

  const auto callback = CalendarEventModel::fromJson(data[1]);
  EXPECT_EQ(callback.contact->id, 802);
  EXPECT_EQ(callback.eventStart, at("2025-06-11T07:00:00Z"));
  EXPECT_EQ(callback.eventEnd, callback.eventStart.addSeconds(3600));

  const auto unsaved = CalendarEventModel::fromJson(data[2]);
  // A contact known by number alone has the id -1, the same mark that ContactModel::unsaved uses.
  EXPECT_EQ(unsaved.contact->id, -1);
  EXPECT_EQ(unsaved.contact->phoneNumber, "5125550150");

  const auto task = CalendarEventModel::fromJson(data[3]);
  EXPECT_EQ(task.title, "");
  EXPECT_TRUE(task.members.isEmpty());
  EXPECT_TRUE(task.eventStart.isAtSameMomentAs(DateTime::now()));  // a number is no date text
}

// Type names are read without regard to case. A missing, null or unknown type takes the fallback's
// type, and without a fallback it becomes a task. So "party" is a callback when the sent event is
// given and a task when it is not.
TEST_F(CalendarTest, TypeRule) {
  CalendarEventModel fallback = sentEvent();
  const struct {
    const char* json;
    bool withFallback;
    CalendarEventType expected;
  } cases[] = {{R"({"type":"MeEtInG"})", false, CalendarEventType::meeting},
               {R"({"type":"party"})", false, CalendarEventType::task},
               {R"({"type":"party"})", true, CalendarEventType::callback},
               {R"({})", true, CalendarEventType::callback},
               {R"({"type":null})", false, CalendarEventType::task}};
  for (const auto& c : cases) {
    const auto e = CalendarEventModel::fromJson(parse(c.json), c.withFallback ? std::optional(fallback) : std::nullopt);
    EXPECT_EQ(e.type, c.expected) << c.json;
  }
  EXPECT_EQ(toString(CalendarEventType::callback), "CalendarEventType.callback");
}

// What the reply leaves out is taken from the event that was sent, so a reply holding a bare id
// does not wipe the rest. The numeric 77 becomes the text "77", and a title of the wrong type
// counts as left out.
TEST_F(CalendarTest, ReplyWithOnlyAnIdKeepsTheSentEvent) {
  const CalendarEventModel sent = sentEvent();
  CalendarEventModel expected = sent;
  expected.id = QStringLiteral("77");
  EXPECT_EQ(CalendarEventModel::fromJson(parse(R"({"id":77})"), sent), expected);
  EXPECT_EQ(CalendarEventModel::fromJson(parse(R"({"title":5})"), sent).title, sent.title);
}

// An event with a start but no end lasts one hour: 09:00 plus 3600 seconds is 10:00. With nothing
// to read, the start is the present moment and the id is that moment in microseconds, written as
// text.
TEST_F(CalendarTest, DatesWithoutAFallback) {
  const auto onlyStart = CalendarEventModel::fromJson(parse(R"({"start":"2025-06-11T09:00:00Z"})"));
  EXPECT_EQ(onlyStart.eventEnd, onlyStart.eventStart.addSeconds(3600));
  const auto none = CalendarEventModel::fromJson(parse("{}"));
  EXPECT_TRUE(none.eventStart.isAtSameMomentAs(DateTime::now()));
  EXPECT_EQ(none.id, QString::number(DateTime::now().microsecondsSinceEpoch()));
  EXPECT_EQ(none.title, "");
  EXPECT_EQ(none.meetingLink, std::nullopt);
}

TEST_F(CalendarTest, ContactRules) {
  const CalendarEventModel fallback = sentEvent();
  // A nested contact wins over the flat members. Next, a contact_number gives a contact, whose id
  // comes from the fallback if contact_id is unusable, or is -1 without one. A positive numeric
  // contact_id also suffices alone, with an empty number. Otherwise the fallback's contact is
  // taken whole.
  const struct {
    const char* json;
    bool withFallback;
    std::optional<qint64> id;
    const char* number;
  } cases[] = {
      {R"({"contact_id":"abc","contact_number":"5125550150"})", false, -1, "5125550150"},
      {R"({"contact_id":0,"contact_number":"5125550161"})", true, 12, "5125550161"},
      {R"({"contact_id":0})", true, 12, "5125550150"},
      {R"({"contact_id":"31"})", true, 12, "5125550150"},  // a text id alone is not enough
      {R"({"contact_id":31})", false, 31, ""},
      {R"({"contact":{"id":9,"phone_number":"1"}})", true, 9, "1"},
      {R"({"contact":{"id":9,"created_at":5}})", true, 12, "5125550150"},  // an unreadable contact is no contact
      {R"({})", false, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto e = CalendarEventModel::fromJson(parse(c.json), c.withFallback ? std::optional(fallback) : std::nullopt);
    // Compares optionals so that "no contact" stays distinct from a contact whose id is -1.
    EXPECT_EQ(e.contact ? std::optional(e.contact->id) : std::nullopt, c.id) << c.json;
    // The number in the last row is never compared, because that case yields no contact.
    if (e.contact) {
      EXPECT_EQ(e.contact->phoneNumber, c.number) << c.json;
    }
  }
}

TEST_F(CalendarTest, MembersFallBackWhenNoneRead) {
  CalendarEventModel fallback = sentEvent();
  fallback.members = {TeamChatUserModel{7, "Old", std::nullopt, "offline", std::nullopt}};
  // Neither 1 nor "x" is an object, so no member is read and the fallback's list is kept.
  EXPECT_EQ(CalendarEventModel::fromJson(parse(R"({"members":[1,"x"]})"), fallback).members, fallback.members);
  // One readable member is enough to replace the whole fallback list; the two are not merged.
  // "user_id" is preferred to "id" and may be text, so the first member gets 8, not 9.
  const auto read =
      CalendarEventModel::fromJson(parse(R"({"members":[{"user_id":"8","id":9},{"name":"N"}]})"), fallback);
  ASSERT_EQ(read.members.size(), 2);
  EXPECT_EQ(read.members[0].id, 8);
  EXPECT_EQ(read.members[1].id, -1);
  EXPECT_EQ(read.members[1].email, std::nullopt);
}

TEST_F(CalendarTest, UpsertBodies) {
  CalendarEventModel task = sentEvent();
  task.type = CalendarEventType::task;
  // The text has no zone and is therefore local time. Its 250 microseconds must survive the
  // conversion to UTC.
  task.eventStart = DateTime::parse(std::string_view("2025-06-11T04:00:00.000250")).value();
  const Json t = task.toUpsertPayload();
  // Comparing the keys as a list checks their order as well. It also shows that a task leaves out
  // the contact and the meeting link, although the event holds both.
  std::vector<std::string> keys;
  for (auto it = t.begin(); it != t.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "title", "description", "event_start", "event_end"}));
  EXPECT_EQ(t["title"], "Call back");
  EXPECT_EQ(t["event_start"], "2025-06-11T09:00:00.000250Z");  // local Chicago time in UTC

  CalendarEventModel meeting = sentEvent();
  meeting.type = CalendarEventType::meeting;
  // A blank link is left out of the body, but "members" is written for a meeting even when it is
  // empty.
  meeting.meetingLink = QStringLiteral("  ");
  const Json m = meeting.toUpsertPayload();
  EXPECT_FALSE(m.contains("meeting_link"));
  EXPECT_EQ(m["members"], Json::array());
  // The first address is trimmed. The second is blank, so that member is written with its id
  // alone.
  meeting.members = {TeamChatUserModel{5, "A", " a@example.test ", "offline", std::nullopt},
                     TeamChatUserModel{6, "B", "  ", "offline", std::nullopt}};
  meeting.meetingLink = QStringLiteral(" https://meet.example.test/x ");
  const Json m2 = meeting.toUpsertPayload();
  EXPECT_EQ(m2["meeting_link"], "https://meet.example.test/x");
  EXPECT_EQ(m2["members"], parse(R"([{"user_id":5,"email":"a@example.test"},{"user_id":6}])"));

  CalendarEventModel callback = sentEvent();
  EXPECT_EQ(callback.toUpsertPayload()["contact_id"], 12);
  EXPECT_EQ(callback.toUpsertPayload()["contact_number"], "5125550150");
  // This contact has the id -1 and an empty number. Neither may be sent, so both keys are missing.
  callback.contact = ContactModel::unsaved(QString());
  const Json c = callback.toUpsertPayload();
  EXPECT_FALSE(c.contains("contact_id"));
  EXPECT_FALSE(c.contains("contact_number"));
}

TEST_F(CalendarTest, Availability) {
  const Json reply = loadRecordFixture(QStringLiteral("member_availability.json"));
  const auto pavel = MemberAvailabilityModel::fromJson(reply["data"][0]);
  EXPECT_EQ(pavel.userId, 322);
  ASSERT_EQ(pavel.meetings.size(), 2);
  EXPECT_EQ(pavel.meetings[1].id, 9200);
  EXPECT_EQ(pavel.meetings[1].title, "");
  EXPECT_TRUE(pavel.meetings[1].eventStart.isAtSameMomentAs(DateTime::now()));
  EXPECT_TRUE(pavel.isBusy());
  // Neither 0 nor an absent id matches a meeting here, so nothing is dropped.
  EXPECT_EQ(pavel.excludingEvent(0).meetings.size(), 2);
  EXPECT_EQ(pavel.excludingEvent(std::nullopt).meetings.size(), 2);
  EXPECT_EQ(pavel.excludingEvent(9101).meetings.size(), 1);
  // excludingEvent returns a new value and leaves pavel as it was, so calls can be chained. A
  // member is busy while meetings remain; with 9101 and 9200 both gone, none do.
  EXPECT_FALSE(pavel.excludingEvent(9101).excludingEvent(9200).isBusy());

  const auto nobody = MemberAvailabilityModel::fromJson(reply["data"][1]);
  EXPECT_EQ(nobody.userId, -1);
  EXPECT_EQ(nobody.email, std::nullopt);
  EXPECT_FALSE(nobody.isBusy());
  // The payload has the id and the trimmed address; the name is not part of it.
  EXPECT_EQ(CalendarEventModel::memberPayload(TeamChatUserModel{5, "", " e ", "", std::nullopt}),
            parse(R"({"user_id":5,"email":"e"})"));
}

}  // namespace
