// Phone numbers, providers, assignments, call queues and the queue labels.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "fixtures.h"
#include "models/call_queues_model.h"

using namespace tolvane;
using tolvane::test::throughText;

namespace {

// Adds the braces so that each case spells out only the members it is about. Malformed members
// raise a parse error, which is a different exception from the type_error expected below, so a
// typing slip cannot pass as a refused field.
DidModel did(const char* members) {
  return DidModel::fromJson(Json::parse(std::string("{") + members + "}"));
}

// Most wrongly typed values fall back quietly: an id that is text or 5.0 becomes -1, and a cost
// given as text becomes empty, although the integer 2 is read as 2.0. A date is stricter, since
// unreadable text gives no date but a number throws. A list member that is not an object throws,
// and so does a bad date inside the provider, because the nested error is passed up.
TEST(DidModelTest, FieldRules) {
  EXPECT_EQ(did(R"("id":"5")").id, -1);
  EXPECT_EQ(did(R"("id":5.0)").id, -1);
  EXPECT_EQ(did(R"("setup_cost":2)").setupCost, 2.0);
  EXPECT_EQ(did(R"("setup_cost":"2")").setupCost, std::nullopt);
  EXPECT_EQ(did(R"("config":[1])").config, std::nullopt);
  EXPECT_EQ(did(R"("provider":"carrier")").provider, std::nullopt);
  EXPECT_TRUE(did(R"("user_dids":{"id":1})").userDids.isEmpty());
  EXPECT_EQ(did(R"("purchased_date":"soon")").purchasedDate, std::nullopt);
  EXPECT_THROW(did(R"("purchased_date":20240101)"), Json::type_error);
  EXPECT_THROW(did(R"("user_dids":["x"])"), Json::type_error);
  EXPECT_THROW(did(R"("provider":{"created_at":5})"), Json::type_error);
}

// True, the number 1 in either form, and the texts "true" and "1" set the flag, with case and
// outer spaces ignored. Anything else leaves it off, including 2, "yes", an object, a missing key
// or a null in place of the whole map.
TEST(DidModelTest, FaxOutboundFlag) {
  const struct {
    const char* outbound;
    bool expected;
  } cases[] = {{R"({"fax":true})", true},    {R"({"fax":1})", true},         {R"({"fax":1.0})", true},
               {R"({"fax":"TRUE "})", true}, {R"({"fax":"1"})", true},       {R"({"fax":0})", false},
               {R"({"fax":"yes"})", false},  {R"({"fax":false})", false},    {R"({"sms":true})", false},
               {R"(null)", false},           {R"({"fax":{"on":1}})", false}, {R"({"fax":2})", false}};
  for (const auto& c : cases) {
    // The joined string is a temporary that lives until the end of the full expression, so the
    // pointer from c_str() stays valid throughout the call to did().
    const DidModel d = did((std::string(R"("outbound_disabled":)") + c.outbound).c_str());
    EXPECT_EQ(d.isFaxOutboundDisabled(), c.expected) << c.outbound;
  }
}

TEST(UserDidsModelTest, AssignmentTimeRules) {
  // The virtual clock has to be in place before the record is read, because a missing assigned_at
  // is filled from the current time.
  ScopedVirtualClock clock;
  clock->setNow(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC));
  const UserDidsModel fresh = UserDidsModel::fromJson(Json::parse(R"({"id":1,"unassigned_at":"never"})"));
  // Compared as a moment because the default is held in local time, as the next check shows; its
  // clock fields may differ from 05:06:07.
  EXPECT_TRUE(fresh.assignedAt.isAtSameMomentAs(DateTime::parse(std::string_view("2026-03-04T05:06:07Z")).value()));
  EXPECT_FALSE(fresh.assignedAt.isUtc());
  EXPECT_EQ(fresh.unassignedAt, std::nullopt);
  // Only a missing assigned_at gets the default. One that is present but unreadable throws, while
  // the same text in unassigned_at above just yields no date.
  EXPECT_THROW(UserDidsModel::fromJson(Json::parse(R"({"assigned_at":"never"})")), Json::type_error);
  EXPECT_THROW(UserDidsModel::fromJson(Json::parse(R"({"assigned_at":1700000000})")), Json::type_error);
  const UserDidsModel read = UserDidsModel::fromJson(Json::parse(R"({"assigned_at":"2024-03-01T08:20:00Z"})"));
  EXPECT_EQ(UserDidsModel::fromJson(throughText(read.toJson())), read);
}

TEST(DidModelTest, FullRecordRoundTrips) {
  const Json reply = tolvane::test::loadRecordFixture(QStringLiteral("sign_in_reply.json"));
  // Indexing a const Json never inserts, so every key on this path has to exist in the fixture.
  const DidModel d = DidModel::fromJson(reply["data"]["user"]["organization"]["organizationDids"][0]);
  EXPECT_EQ(d.userDids.size(), 1);
  EXPECT_EQ(d.provider->name, "Northwind Carrier");
  EXPECT_EQ(d.setupCost, 1.0);
  const Json written = d.toJson();
  // Pins the number of members toJson writes, so adding or dropping one has to be reflected here.
  EXPECT_EQ(written.size(), 22u);
  // The cost must be written as 1.0 and not as 1, so that it keeps its floating-point type in the
  // text.
  EXPECT_TRUE(written["setup_cost"].is_number_float());
  EXPECT_EQ(DidModel::fromJson(throughText(written)), d);
}

// Takes the lines by value and moves them in; members not set here keep their defaults.
CallQueuesModel queue(qint64 id, const char* name, QList<DidModel> dids) {
  CallQueuesModel q;
  q.id = id;
  q.name = QString::fromUtf8(name);
  q.dids = std::move(dids);
  return q;
}

DidModel line(qint64 id, const char* number) {
  DidModel d;
  d.id = id;
  d.number = QString::fromUtf8(number);
  return d;
}

// Numbers match despite punctuation and a leading 1, so 5125550110 finds "+1 (512) 555-0110". The
// first queue holding the number settles the result: q1 has a blank name, so the answer is empty
// even though q2 could supply one. Names come back trimmed.
TEST(CallQueueLabelTest, NameForDid) {
  const auto q1 = queue(1, "  ", {line(10, "5125550110")});
  const auto q2 = queue(2, " Sales ", {line(20, "+1 (512) 555-0110")});
  EXPECT_EQ(CallQueueLabel::nameForDid({q1, q2}, QStringLiteral("  ")), std::nullopt);
  EXPECT_EQ(CallQueueLabel::nameForDid({q1, q2}, std::nullopt), std::nullopt);
  EXPECT_EQ(CallQueueLabel::nameForDid({q1, q2}, QStringLiteral("5125550110")), std::nullopt);  // q1 decides
  EXPECT_EQ(CallQueueLabel::nameForDid({q2}, QStringLiteral("5125550110")), "Sales");
  EXPECT_EQ(CallQueueLabel::nameForDid({q2}, QStringLiteral("5125550111")), std::nullopt);
  // Candidates are tried in order. The empty one and 999 find nothing, so the third decides.
  EXPECT_EQ(
      CallQueueLabel::nameFromCandidates({q2}, {std::nullopt, QStringLiteral("999"), QStringLiteral("15125550110")}),
      "Sales");
  EXPECT_EQ(CallQueueLabel::nameFromCandidates({q2}, {}), std::nullopt);
}

TEST(CallQueueLabelTest, NameForId) {
  const auto q = queue(4, "Support", {});
  const auto blank = queue(5, "", {});
  EXPECT_EQ(CallQueueLabel::nameForId({q, blank}, 4), "Support");
  EXPECT_EQ(CallQueueLabel::nameForId({q, blank}, 5), std::nullopt);
  EXPECT_EQ(CallQueueLabel::nameForId({q, blank}, 0), std::nullopt);
  // An id of zero or below is refused before it can match, even though a queue with the id -3 is
  // in the list.
  EXPECT_EQ(CallQueueLabel::nameForId({queue(-3, "Neg", {})}, -3), std::nullopt);
  EXPECT_EQ(CallQueueLabel::nameForId({q}, std::nullopt), std::nullopt);
}

TEST(CallQueueLabelTest, FormattedFromLine) {
  const auto q1 = queue(1, "", {line(10, "5125550110")});
  const auto q2 = queue(2, "Sales", {line(20, "+15125550110")});
  // No queue holds line id 99, so the number decides. Unlike nameForDid, this passes over the
  // nameless q1 and takes the name from q2.
  EXPECT_EQ(CallQueueLabel::formattedFromLine({q1, q2}, line(99, " 5125550110 ")), "5125550110-(Sales)");
  // The line's id is enough to find the queue although the numbers differ, and the label shows the
  // number of the line passed in, not the one stored in the queue.
  EXPECT_EQ(CallQueueLabel::formattedFromLine({q2}, line(20, "+15125559999")), "+15125559999-(Sales)");
  EXPECT_EQ(CallQueueLabel::formattedFromLine({q1}, line(10, "5125550110")), "5125550110");
  // Without a number there is no label, even when the id finds a named queue.
  EXPECT_EQ(CallQueueLabel::formattedFromLine({q2}, line(20, "  ")), std::nullopt);
  EXPECT_EQ(CallQueueLabel::formattedFromLine({q2}, std::nullopt), std::nullopt);
}

TEST(CallQueuesModelTest, RoundTripsWithItsDids) {
  const CallQueuesModel q = CallQueuesModel::fromJson(Json::parse(
      R"({"id":40,"name":"Sales","type":"ring_all","routing":"rr","active":true,
          "dids":[{"id":510,"number":"5125550110","mrc_cost":2,"created_at":"2024-01-01T00:00:00Z"}]})"));
  // The equality covers the nested line as well, so its cost and creation date must survive the
  // trip along with the queue's own members.
  EXPECT_EQ(CallQueuesModel::fromJson(throughText(q.toJson())), q);
  EXPECT_THROW(CallQueuesModel::fromJson(Json::parse(R"({"dids":[1]})")), Json::type_error);
}

}  // namespace
