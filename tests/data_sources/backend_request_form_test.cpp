// The backend double refuses every request that is not in its route's form, names what differed, and the
// case that sent it fails.
#include "core/exception/data_exception.h"
#include "data_sources/api_datasource.h"
#include "data_sources/api_fakes.h"
#include "doubles/backend/backend_double.h"
#include "cache/await_sync.h"
#include "support/test_environment.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

using test::BackendDouble;

// The status of a request, 0 when it could not be sent.
int statusOf(QCoro::Task<ApiResponse> task) {
  // Refused requests surface as a DataException and accepted ones as a response; both are reduced
  // to one number so that a test can compare them alike.
  try {
    return test::awaitSync(std::move(task)).code.value_or(0);
  } catch (const DataException& e) {
    return e.code();
  }
}

// A client signed in as account 101 of organisation 7, the organisation named in kSms. The fakes
// are declared before the client, so they are registered before it is built and removed after it
// is destroyed.
struct Signed {
  explicit Signed(const BackendDouble& backend) : client(backend.config()) {
    fakes.accounts->sessions = {{101, QStringLiteral("tok-avery-1")}};
    fakes.accounts->active = 101;
    fakes.accounts->organization = 7;
  }
  test::ApiFakes fakes;
  ApiDatasource client;
};

const QString kSms = QStringLiteral("/organization/7/sms");

class BackendRequestFormTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running against a backend that did not
  // start.
  void SetUp() override { ASSERT_TRUE(backend.ok()) << backend.error().toStdString(); }
  BackendDouble backend;
};

TEST_F(BackendRequestFormTest, EveryKindOfMismatchIsRefusedAndNamed) {
  Signed app(backend);
  ApiDatasource& api = app.client;
  // The content type row captures this form by reference, so it has to live until the loop has
  // run.
  ApiMultipartForm form;
  form.addField(QStringLiteral("body"), QStringLiteral("hello"));
  struct Case {
    const char* kind;
    // Held as a function, not as a task, because a QCoro task starts running when it is created: a
    // table of tasks would send the requests together and mix up their refusals.
    std::function<QCoro::Task<ApiResponse>()> send;
    int status;
    // A part of the refusal text, matched with contains(), so the rest of the wording may change.
    const char* named;
  };
  const Case cases[] = {
      {"method", [&] { return api.deleteRequest(kSms); }, 405, "method DELETE is not one of GET, POST"},
      {"query in the body", [&] { return api.post(kSms + "/sender-eligibility", Json{{"did_ids", 11}}); }, 405,
       "method POST is not one of GET"},
      {"body in place of the query",
       [&] { return api.post(QStringLiteral("/organization/7/voicemail/61/media/610/transcribe"), Json{{"force", true}}); },
       422, "the route takes no body"},
      {"query form", [&] { return api.get(kSms, {}, Json{{"sort", "-last_message_at"}, {"limit", 20}, {"filter[did_id]", 11}}); },
       422, "query filter[did_id] must be eq:integer, not '11'"},
      {"unknown query", [&] { return api.get(kSms, {}, Json{{"sort", "-last_message_at"}, {"limit", 20}, {"did", 11}}); },
       422, "query did is not one the route takes"},
      {"content type", [&] { return api.post(kSms + "/42/send", form); }, 415,
       "content type must be application/json, not multipart/form-data"},
      {"field name", [&] { return api.post(kSms, Json{{"contact", 900}, {"did_id", 11}}); }, 422,
       "field contact is not one the route takes"},
      {"missing field", [&] { return api.post(kSms, Json{{"did_id", 11}}); }, 422, "field contact_id is missing"},
      {"field type", [&] { return api.post(kSms, Json{{"contact_id", "900"}, {"did_id", 11}}); }, 422,
       "field contact_id must be integer"},
      {"nested field type",
       [&] {
         return api.post(kSms + "/42/send",
                         Json{{"body", "hi"}, {"attachments", {{{"name", "a.png"}, {"type", "image/png"}, {"data", "*"}}}}});
       },
       422, "field attachments[0].data must be base64 text"},
      {"path", [&] { return api.get(QStringLiteral("/organization/7/sms-list")); }, 404, "no route /api/organization/7/sms-list"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(statusOf(c.send()), c.status) << c.kind;
    // Taking the refusals also has to clear them, since each row expects exactly one of its own.
    // The fatal size check protects the access to refused[0] below.
    const QStringList refused = backend.takeRefused();
    ASSERT_EQ(refused.size(), 1) << c.kind;
    EXPECT_TRUE(refused[0].contains(QString::fromLatin1(c.named))) << c.kind << ": " << refused[0].toStdString();
  }
  // The same routes in their own form pass.
  EXPECT_EQ(statusOf(api.post(kSms, Json{{"contact_id", 900}, {"did_id", 11}})), 200);
  // The same filter as in the query form row, but written eq:11 where that row sent a bare 11 and
  // got 422.
  EXPECT_EQ(statusOf(api.get(kSms, {}, Json{{"sort", "-last_message_at"}, {"limit", 20}, {"filter[did_id]", "eq:11"}})), 200);
  EXPECT_TRUE(backend.takeRefused().isEmpty());
}

// Leaves its refusal untaken, unlike the table test above. The backend is created and destroyed
// inside this function, so a failure reported at the request or at the end of the double's life
// falls within the call being watched.
void sendOneRefusedRequest() {
  BackendDouble backend;
  Signed app(backend);
  // The status is dropped on purpose; statusOf() is used to wait for the reply and to absorb the
  // DataException.
  statusOf(app.client.deleteRequest(kSms));
}

TEST(BackendRequestFormCaseTest, ARefusedRequestFailsTheCaseThatSentIt) {
  // Passes when the call produces exactly one non-fatal failure containing this text, so the
  // failure expected here does not fail the test itself.
  EXPECT_NONFATAL_FAILURE(sendOneRefusedRequest(), "refused DELETE /api/organization/7/sms: 405");
}

}  // namespace
}  // namespace tolvane
