// The field table that both directions of a record read: what it writes, in which order and kind, and how a
// key's second spelling, a fallback and a read-only field behave.
#include <gtest/gtest.h>

#include "models/json_fields.h"

using namespace tolvane;

namespace {

// This counter is shared by the whole test program, and any read of kSample without a "computed"
// key raises it, so a test that checks it must set it to 0 first.
int fallbackCalls = 0;

qint64 countedFallback() {
  ++fallbackCalls;
  return 77;
}

struct Sample {
  qint64 id = 0;
  std::optional<qint64> chatId;
  double balance = 0.0;
  QString state;
  std::optional<QString> note;
  qint64 computed = 0;
  std::optional<QString> seen;
  std::optional<DateTime> at;
};

namespace rules = json::rules;
// The order of the entries is the order in which write emits keys, so moving one breaks the first
// test. A last argument is the fallback, either a value or a function to call; "chat_id", "note"
// and "at" have none and stay empty. The final text names the record in error messages.
constexpr auto kSample = json::fields<Sample>(
    std::tuple{
        json::field("id", &Sample::id, rules::strictInt, -1),
        json::field("chat_id", &Sample::chatId, rules::alias(rules::lenientInt, "chatId")),
        json::field("balance", &Sample::balance, rules::requiredReal, 0.0),
        json::field("state", &Sample::state, rules::optionalText, "idle"),
        json::field("note", &Sample::note, rules::optionalText),
        json::field("computed", &Sample::computed, rules::strictInt, &countedFallback),
        json::readOnly("seen", &Sample::seen, rules::optionalText),
        json::field("at", &Sample::at, rules::dateText),
    },
    "Sample");

Sample read(const char* text) {
  return kSample.read(Json::parse(text));
}

TEST(FieldTableTest, WritesEveryWrittenFieldInTableOrderWithItsNumberKind) {
  // The keys arrive in the reverse of table order and "state" is left out, so the asserted order
  // can only come from the table, and "idle" shows that a fallback is written like a read value.
  Sample s = read(R"({"at":null,"seen":"x","computed":3,"note":null,"balance":2,"chat_id":9,"id":1})");
  const Json written = kSample.write(s);
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  // "seen" had the value "x" but is not listed, because a readOnly entry is read and never
  // written.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "chat_id", "balance", "state", "note", "computed", "at"}));
  EXPECT_TRUE(written["id"].is_number_integer());
  EXPECT_TRUE(written["computed"].is_number_integer());
  EXPECT_TRUE(written["balance"].is_number_float()) << "an integer in the reply is still a real once read";
  EXPECT_TRUE(written["note"].is_null());
  EXPECT_TRUE(written["at"].is_null());
  EXPECT_EQ(written["state"], "idle");
}

TEST(FieldTableTest, SecondSpellingIsReadOnlyWhenTheFirstIsAbsentOrNull) {
  struct Case {
    const char* json;
    std::optional<qint64> chatId;
  };
  const Case cases[] = {
      {R"({"chat_id":4,"chatId":5})", 4},
      {R"({"chat_id":null,"chatId":"5"})", 5},
      {R"({"chatId":5})", 5},
      {R"({"chat_id":"abc","chatId":5})", std::nullopt},  // present but unreadable: no second try
      {R"({"chat_id":null})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.json).chatId, c.chatId) << c.json;
  // Written back under the first spelling only.
  const Json written = kSample.write(read(R"({"chatId":5})"));
  // The optional chat id is written as the integer 5 although it was read under "chatId".
  EXPECT_EQ(written["chat_id"], 5);
  EXPECT_FALSE(written.contains("chatId"));
}

TEST(FieldTableTest, FallbacksApplyOnlyWhereTheRuleGivesNone) {
  fallbackCalls = 0;
  const Sample empty = read("{}");
  EXPECT_EQ(empty.id, -1);
  EXPECT_EQ(empty.state, "idle");
  EXPECT_EQ(empty.computed, 77);
  // One read without "computed" makes exactly one call, which gives 77.
  EXPECT_EQ(fallbackCalls, 1);
  const Sample given = read(R"({"id":5,"state":"busy","computed":8})");
  EXPECT_EQ(given.id, 5);
  EXPECT_EQ(given.state, "busy");
  EXPECT_EQ(given.computed, 8);
  EXPECT_EQ(fallbackCalls, 1) << "a function fallback runs only when it is needed";
  // The plain text rule's empty fallback is the null text that json::text gives.
  EXPECT_TRUE(json::rules::text.read(Json::object(), "x", "Sample").isNull());
}

TEST(FieldTableTest, RefusedValuesFailTheReadNamingRecordAndKey) {
  // Text is refused for a required real and a number for a date; both raise an error instead of
  // falling back.
  for (const char* text : {R"({"balance":"2"})", R"({"at":5})"}) {
    try {
      read(text);
      ADD_FAILURE() << text << " was read";
    } catch (const Json::type_error& error) {
      // "Sample: " comes from the name given at the end of kSample. ADD_FAILURE above is needed
      // because a read that does not throw would otherwise pass unnoticed.
      EXPECT_NE(std::string(error.what()).find("Sample: "), std::string::npos) << error.what();
    }
  }
  // Null counts as absent and not as a wrong kind, so the same two keys no longer throw.
  EXPECT_NO_THROW(read(R"({"balance":null,"at":null})"));
}

}  // namespace
