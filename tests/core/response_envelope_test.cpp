/*
 * Checks how a JSON reply becomes a BaseResponseModel with its paging data in Meta, and how a
 * failed conversion reaches the caller as a DataException. The fixture collects the log lines, so
 * a test can compare what the caller is told with what is only logged.
 */
#include "core/exception/data_exception.h"
#include "core/utils/app_logger.h"
#include "models/base_response_model.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

class EnvelopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setLogSink([this](const QString& line) { log << line; });
  }
  void TearDown() override { setLogSink(nullptr); }
  QStringList log;
};

// get<int>() throws on a text, which the first failure case below relies on.
int readInt(const Json& j) { return j.get<int>(); }

}  // namespace

TEST_F(EnvelopeTest, ReadsTheReplyShapes) {
  const auto full = BaseResponseModel<int>::fromJson(
      Json::parse(R"({"success":true,"message":"ok","data":7,"meta":{"current_page":2,"last_page":5,"total":41}})"),
      readInt);
  EXPECT_TRUE(full.success);
  EXPECT_EQ(full.message, "ok");
  EXPECT_EQ(full.data, 7);
  ASSERT_TRUE(full.meta);
  EXPECT_EQ(full.meta->currentPage, 2);
  // The reply has no per_page, so this is the default.
  EXPECT_EQ(full.meta->perPage, 10);
  EXPECT_EQ(full.meta->total, 41);

  int calls = 0;
  // Fields of the wrong type count as absent: the text "true" is not true, 5 is no message and a
  // list is no meta. Null data leaves data empty without calling the converter, hence calls stays
  // 0.
  const auto bare = BaseResponseModel<int>::fromJson(Json::parse(R"({"success":"true","message":5,"data":null,"meta":[]})"),
                                                     [&](const Json&) { return ++calls; });
  EXPECT_FALSE(bare.success);
  EXPECT_EQ(bare.message, "");
  EXPECT_FALSE(bare.data);
  EXPECT_FALSE(bare.meta);
  EXPECT_EQ(calls, 0);
}

TEST_F(EnvelopeTest, MetaTakesDefaultsForTextsAndFractions) {
  const Meta m = Meta::fromJson(Json::parse(R"({"current_page":"2","per_page":2.5,"from":3,"path":7})"));
  // Only from, a whole number, is taken over. "2" and 2.5 give way to the defaults 1 and 10, and
  // the numeric path becomes an empty text.
  EXPECT_EQ(m, (Meta{1, 3, 1, "", 10, 1, 0}));
  const Meta full{2, 11, 4, "/api/x", 10, 20, 37};
  EXPECT_EQ(Meta::fromJson(full.toJson()), full);
  EXPECT_EQ(full.toJson().dump(),
            R"({"current_page":2,"from":11,"last_page":4,"path":"/api/x","per_page":10,"to":20,"total":37})");
}

TEST_F(EnvelopeTest, ConversionFailuresBecomeDataExceptions) {
  // The JSON library's own type and range errors give one message and other exceptions a second
  // one, each with its own log line. The code is -1 in all cases.
  const struct {
    const char* body;
    std::function<int(const Json&)> convert;
    const char* message;
    const char* logged;
  } cases[] = {
      {R"({"data":"seven"})", readInt, "Could not get the correct response", "[BaseResponse] Error parsing JSON response"},
      {R"({"data":[]})", [](const Json& j) { return j.at(3).get<int>(); }, "Could not get the correct response",
       "[BaseResponse] Error parsing JSON response"},
      {R"({"data":1})", [](const Json&) -> int { throw std::runtime_error("bad"); }, "Something went wrong",
       "[BaseResponse] Failed to parse JSON response"},
      // The converter's own DataException does not reach the caller.
      {R"({"data":1})", [](const Json&) -> int { throw DataException("Could not get the correct response", 7); },
       "Something went wrong", "[BaseResponse] Failed to parse JSON response"},
  };
  for (const auto& c : cases) {
    log.clear();
    try {
      BaseResponseModel<int>::fromJson(Json::parse(c.body), c.convert);
      // Reached only if the conversion did not throw.
      ADD_FAILURE() << c.body;
    } catch (const DataException& e) {
      EXPECT_EQ(e.code(), -1);
      EXPECT_EQ(e.message(), c.message);
      EXPECT_TRUE(log.join('\n').contains(c.logged)) << c.body;
    }
  }
}

TEST_F(EnvelopeTest, DataExceptionLogsItsMessage) {
  // Nothing is thrown here: constructing the exception is enough to write its message to the log.
  const DataException e("Too many requests", 429);
  EXPECT_EQ(e.code(), 429);
  EXPECT_STREQ(e.what(), "Too many requests");
  EXPECT_TRUE(log.join('\n').contains("Too many requests"));
}
