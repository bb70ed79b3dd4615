// The REST client against the backend double: real TLS, real replies, fakes only behind the client's seams.
#include "data_sources/api_datasource.h"

#include "core/clock.h"
#include "core/exception/data_exception.h"
#include "data_sources/api_constants.h"
#include "data_sources/api_fakes.h"
#include "doubles/backend/backend_double.h"
#include "support/test_environment.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using test::BackendDouble;
using test::waitUntil;

// The end of one request. Once done is set, either value or error holds the outcome. The coroutine
// and the test share it, so it outlives whichever of them lets go first. An exception of another
// type than DataException leaves done false, which finish reports as a wait that ran out.
template <typename T>
struct Settled {
  bool done = false;
  std::optional<T> value;
  std::optional<DataException> error;
};

// Starts a request and lets the test look at its end without blocking the event loop.
template <typename T>
std::shared_ptr<Settled<T>> start(QCoro::Task<T> task) {
  auto settled = std::make_shared<Settled<T>>();
  // The lambda captures nothing on purpose: a coroutine keeps its parameters in its own frame,
  // while captures would be gone with the temporary lambda at the end of this statement, long
  // before the reply arrives.
  [](QCoro::Task<T> t, std::shared_ptr<Settled<T>> s) -> QCoro::Task<> {
    try {
      s->value = co_await std::move(t);
    } catch (const DataException& e) {
      s->error = e;
    }
    // Set after value or error, so whoever sees done can read the outcome.
    s->done = true;
  }(std::move(task), settled);
  return settled;
}

template <typename T>
std::shared_ptr<Settled<T>> finish(QCoro::Task<T> task) {
  auto settled = start(std::move(task));
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  // After a wait that ran out, the record comes back with neither value nor error, so callers
  // assert on one of them before reading it.
  EXPECT_TRUE(waitUntil([&] { return settled->done; }, 15'000));
  return settled;
}

// Gives an empty string for a request without the header; the tests that expect no token compare
// with that.
QString authorizationOf(const Json& request) {
  const Json& headers = request.at("headers");
  auto it = headers.find("Authorization");
  return it == headers.end() ? QString() : QString::fromStdString(it->get<std::string>());
}

class ApiDatasourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // backend.
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    savedConfig = AppConfig::current();
    // Both configs have to point at the double: ApiConstants builds addresses from the current
    // one, while the client is given its own.
    AppConfig::setCurrent(backend.config());
    // Two sessions with different tokens let a test tell whose token was sent and who was signed
    // out.
    fakes.accounts->sessions = {{101, QStringLiteral("tok-avery-1")}, {202, QStringLiteral("tok-blake-1")}};
    fakes.accounts->active = 101;
    fakes.accounts->organization = 7;
  }
  void TearDown() override { AppConfig::setCurrent(savedConfig); }

  ApiDatasource& api() {
    // Built on first use and then kept, so a test can arrange fakes and scripts beforehand. Tests
    // that need another config make their own client.
    if (!client) client = std::make_unique<ApiDatasource>(backend.config());
    return *client;
  }

  // Members are destroyed in reverse order, so the client goes first, while the fakes and the
  // backend it uses still exist.
  BackendDouble backend;
  AppConfig savedConfig;
  test::ApiFakes fakes;
  std::unique_ptr<ApiDatasource> client;
};

TEST_F(ApiDatasourceTest, SendsTheActiveAccountsTokenAndDecodesJson) {
  auto r = finish(api().get(QStringLiteral("/auth/me")));
  // The streamed text is evaluated only when the assertion fails, so a success never touches the
  // empty error.
  ASSERT_TRUE(r->value) << r->error->message().toStdString();
  EXPECT_EQ(r->value->code, 200);
  EXPECT_EQ(r->value->json["data"]["id"], 101);
  // A path without a host goes to the backend's origin behind /api, so /auth/me arrives as
  // /api/auth/me.
  EXPECT_EQ(authorizationOf(backend.requestsTo("/api/auth/me").at(0)), QStringLiteral("Bearer tok-avery-1"));
}

TEST_F(ApiDatasourceTest, FallsBackToTheLegacyTokenWithoutAnActiveAccount) {
  fakes.accounts->active.reset();
  // Blake's token makes the reply name 202 instead of 101, which shows that the legacy token was
  // the one used.
  fakes.accounts->legacy = QStringLiteral("tok-blake-1");
  auto r = finish(api().get(QStringLiteral("/auth/me")));
  ASSERT_TRUE(r->value);
  EXPECT_EQ(r->value->json["data"]["id"], 202);
}

TEST_F(ApiDatasourceTest, TheTokenGoesOnlyToTheBackendAndMeetingsHosts) {
  // With times 0 the script answers more than once; both requests below are served by it.
  backend.script({{"path", "/api/elsewhere"}, {"times", 0}, {"json", {{"ok", true}}}});
  // A client whose meetings origin lies elsewhere: 127.0.0.1 is then a foreign host.
  AppConfig config = backend.config();
  config.meetingsOrigin = QStringLiteral("https://meet.invalid");
  AppConfig::setCurrent(config);
  ApiDatasource foreign(config);
  const QString foreignUrl = backend.meetingsOrigin() + QStringLiteral("/api/elsewhere");
  ASSERT_TRUE(finish(foreign.get(foreignUrl))->value);
  ASSERT_TRUE(finish(foreign.get(QStringLiteral("/elsewhere")))->value);
  const Json seen = backend.requestsTo("/api/elsewhere");
  ASSERT_EQ(seen.size(), 2u);
  // Requests are listed in order of arrival: first the one sent to the foreign address, then the
  // one sent to the backend.
  EXPECT_EQ(authorizationOf(seen.at(0)), QString());
  EXPECT_EQ(authorizationOf(seen.at(1)), QStringLiteral("Bearer tok-avery-1"));
}

TEST_F(ApiDatasourceTest, QueryParametersAndJsonBodiesArriveAsSent) {
  // A path of no route, scripted: the double takes any form there.
  backend.script({{"method", "POST"}, {"path", "/api/organization/7/echo"}, {"status", 201}, {"json", {{"success", true}}}});
  // Query values travel as text, and the double lists them by name. The number 2 arrives as "2",
  // the list {1, 2} as two values of ids, and "a b&c" as one value, because its "&" is escaped and
  // does not start another parameter.
  const Json query = {{"page", 2}, {"filter[did_id]", "eq:5"}, {"sort", "-last_message_at"}, {"ids", {1, 2}}, {"q", "a b&c"}};
  const Json body = {{"to", "+15551234567"}, {"text", "héllo"}};
  auto r = finish(api().post(QStringLiteral("/organization/7/echo"), body, {}, {}, query));
  ASSERT_TRUE(r->value);
  EXPECT_EQ(r->value->code, 201);
  const Json seen = backend.requestsTo("/api/organization/7/echo").at(0);
  EXPECT_EQ(seen["query"]["page"], Json::array({"2"}));
  EXPECT_EQ(seen["query"]["filter[did_id]"], Json::array({"eq:5"}));
  EXPECT_EQ(seen["query"]["sort"], Json::array({"-last_message_at"}));
  EXPECT_EQ(seen["query"]["ids"], Json::array({"1", "2"}));
  EXPECT_EQ(seen["query"]["q"], Json::array({"a b&c"}));
  EXPECT_EQ(seen["json"], body);
  EXPECT_EQ(seen["headers"]["Content-Type"], "application/json");
}

TEST_F(ApiDatasourceTest, EveryVerbReachesTheBackend) {
  // Each script is tied to one method and answers with its name, so a call that went out with the
  // wrong verb could not produce the expected reply.
  for (const char* verb : {"PATCH", "PUT", "DELETE"})
    backend.script({{"method", verb}, {"path", "/api/organization/7/echo/2"}, {"json", {{"verb", verb}}}});
  const QString echo = QStringLiteral("/organization/7/echo/2");
  EXPECT_EQ(finish(api().patch(echo, {{"a", 1}}))->value->json["verb"], "PATCH");
  EXPECT_EQ(finish(api().put(echo, {{"a", 1}}))->value->json["verb"], "PUT");
  auto deleted = finish(api().deleteRequest(echo));
  EXPECT_EQ(deleted->value->json["verb"], "DELETE");
  // The PATCH was sent first, so its body is at index 0.
  EXPECT_EQ(backend.requestsTo("/api/organization/7/echo/2").at(0)["json"], Json({{"a", 1}}));
}

struct ReplyCase {
  const char* name;
  Json script;  // reply fields
  // The HTTP status where a reply came, -1 where none did. A reply that came but cannot be decoded
  // keeps its status, so an error may carry 200.
  int code;
  QString message;
};

TEST_F(ApiDatasourceTest, EveryErrorTextComesFromARealReply) {
  // The message depends on the reply. 413 has a fixed text. Field errors are joined by line
  // breaks, with phone_number written as Phone Number and did_id as Did. Plain text is trimmed and
  // cut after 200 characters, so 250 letters give 200 and an ellipsis. An HTML page or an empty
  // body gets the general text, since neither has anything fit to show.
  const ReplyCase cases[] = {
      {"413 whatever the body", {{"status", 413}, {"json", {{"message", "Payload too large"}}}}, 413,
       QStringLiteral("File is too large to send.")},
      {"field errors",
       {{"status", 422},
        {"json", Json::parse(R"({"errors":{"phone_number":["The phone_number is invalid"],"did_id":"did_id is required"}})")}},
       422, QStringLiteral("The Phone Number is invalid\nDid is required")},
      {"message", {{"status", 400}, {"json", {{"message", "Conversation closed"}}}}, 400, QStringLiteral("Conversation closed")},
      {"plain text", {{"status", 503}, {"text", "  Maintenance until 10:00  "}}, 503, QStringLiteral("Maintenance until 10:00")},
      {"long plain text", {{"status", 500}, {"text", std::string(250, 'z')}}, 500,
       QString(200, QLatin1Char('z')) + QStringLiteral("…")},
      {"HTML page", {{"status", 502}, {"html", "<html><body>Bad gateway</body></html>"}}, 502,
       QStringLiteral("Something went wrong. Please try again later.")},
      {"empty 500", {{"status", 500}}, 500, QStringLiteral("Something went wrong. Please try again later.")},
      {"connection closed", {{"close", true}}, -1, QStringLiteral("Unable to connect. Please check your internet connection.")},
      {"undecodable reply", {{"raw", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 10\r\n\r\nnotgzipped"}}, 200,
       QStringLiteral("An unexpected error occurred. Please try again.")},
  };
  for (const auto& c : cases) {
    Json spec = c.script;
    spec["path"] = "/api/fails";
    spec["times"] = 0;  // the client may send a request again on a connection the server closed
    // A script with times 0 does not run out, so the one of the previous case has to be removed
    // first.
    backend.clearScripts();
    backend.script(spec);
    auto r = finish(api().get(QStringLiteral("/fails")));
    ASSERT_TRUE(r->error) << c.name;
    EXPECT_EQ(r->error->code(), c.code) << c.name;
    EXPECT_EQ(r->error->message(), c.message) << c.name;
  }
  // None of these failures refuses a token, so nobody may have been signed out along the way.
  EXPECT_TRUE(fakes.signOut->signedOut.empty());
}

TEST_F(ApiDatasourceTest, NobodyListeningIsAConnectionError) {
  // The system picks a free port for the probe; once it is closed, a connection to that port finds
  // no listener.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const quint16 port = probe.serverPort();
  probe.close();
  auto r = finish(api().get(QStringLiteral("https://localhost:%1/api/x").arg(port)));
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->code(), -1);
  EXPECT_EQ(r->error->message(), QStringLiteral("Unable to connect. Please check your internet connection."));
}

TEST_F(ApiDatasourceTest, CertificatesAreAlwaysVerified) {
  AppConfig untrusting = backend.config();
  // Without the double's own CA in the list, this client has no reason to trust a certificate that
  // is otherwise right for the host.
  untrusting.extraCaCertificates.clear();
  ApiDatasource withoutTestCa(untrusting);
  struct {
    const char* name;
    ApiDatasource* client;
    QString url;
  } cases[] = {
      {"test CA not trusted", &withoutTestCa, backend.backendOrigin() + QStringLiteral("/api/auth/me")},
      {"certificate for another name", &api(), backend.wrongNameOrigin() + QStringLiteral("/api/auth/me")},
      {"certificate from an unknown CA", &api(), backend.untrustedOrigin() + QStringLiteral("/api/auth/me")},
  };
  for (const auto& c : cases) {
    auto r = finish(c.client->get(c.url));
    ASSERT_TRUE(r->error) << c.name;
    EXPECT_EQ(r->error->code(), -1) << c.name;
    EXPECT_EQ(r->error->message(), QStringLiteral("Secure connection failed. Please contact support.")) << c.name;
  }
  // The handshake fails before any HTTP is written, so neither the request nor the token in it got
  // through.
  EXPECT_TRUE(backend.requestsTo("/api/auth/me").empty());
}

// --- refused tokens

TEST_F(ApiDatasourceTest, WrongPasswordWithSkipAuthSignsNobodyOut) {
  // Account 101 is active, yet its token must stay out of this request. The 401 is about the
  // password typed, not about a session, so no session may end because of it.
  auto r = finish(api().post(QStringLiteral("/auth/login"),
                             Json{{"email", "avery@example.test"}, {"password", "wrong"}, {"persist_token", true}}, {},
                             {.skipAuth = true}));
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->code(), 401);
  EXPECT_EQ(r->error->message(), QStringLiteral("Invalid email or password"));
  EXPECT_EQ(authorizationOf(backend.requestsTo("/api/auth/login").at(0)), QString());
  EXPECT_TRUE(fakes.signOut->signedOut.empty());
  // Pages open only with the next frame. Without drawing one, the empty list would prove nothing.
  fakes.navigation->drawFrame();
  EXPECT_TRUE(fakes.navigation->opened.empty());
}

TEST_F(ApiDatasourceTest, A401SignsOutTheOwnerOfTheTokenSent) {
  struct Case {
    const char* name;
    std::vector<std::pair<qint64, QString>> sessions;
    std::optional<qint64> active;
    // Empty means no override, so the active account's token goes out.
    QString overrideToken;
    QString route;
    bool suppressed;
    std::vector<qint64> signedOut;
    std::vector<QString> opened;
  };
  const QString avery = QStringLiteral("tok-avery-1"), blake = QStringLiteral("tok-blake-1");
  // The account to sign out is found by the token that was sent, not by who is active: Blake's
  // token ends 202 while 101 stays active, and no page opens. When the active account itself goes,
  // the page depends on who is left: nobody leads to /login, another session to /choose-account.
  const Case cases[] = {
      {"override signs out that account only", {{101, avery}, {202, blake}}, 101, blake, "/nav", false, {202}, {}},
      {"the only account goes to the sign-in page", {{101, avery}}, 101, {}, "/nav", false, {101}, {"/login"}},
      {"the active one of two leaves a choice", {{101, avery}, {202, blake}}, 101, {}, "/nav", false, {101},
       {"/choose-account"}},
      {"a token of no session signs nobody out", {{101, avery}}, 101, QStringLiteral("tok-gone"), "/nav", false, {}, {}},
      {"on the start-up route nothing opens", {{101, avery}}, 101, {}, "/", false, {101}, {}},
      {"a suppressed redirect opens nothing", {{101, avery}}, 101, {}, "/nav", true, {101}, {}},
      {"already on the sign-in page", {{101, avery}}, 101, {}, "/login", false, {101}, {}},
  };
  for (const auto& c : cases) {
    // The cases share one fixture, so whatever a sign-out or a page change may have altered is set
    // afresh for each.
    fakes.accounts->sessions = c.sessions;
    fakes.accounts->active = c.active;
    fakes.signOut->signedOut.clear();
    fakes.signOut->suppressed = c.suppressed;
    fakes.navigation->route = c.route;
    fakes.navigation->opened.clear();
    backend.script({{"path", "/api/refused"}, {"status", 401}, {"json", {{"message", "Unauthenticated."}}}});
    auto r = finish(api().get(QStringLiteral("/refused"), {.authTokenOverride = c.overrideToken}));
    ASSERT_TRUE(r->error) << c.name;
    EXPECT_EQ(r->error->code(), 401) << c.name;
    EXPECT_EQ(r->error->message(), QStringLiteral("Unauthenticated.")) << c.name;
    EXPECT_EQ(fakes.signOut->signedOut, c.signedOut) << c.name;
    EXPECT_TRUE(fakes.navigation->opened.empty()) << c.name << ": navigation waits for the next frame";
    fakes.navigation->drawFrame();
    EXPECT_EQ(fakes.navigation->opened, c.opened) << c.name;
  }
}

TEST_F(ApiDatasourceTest, TheRealBackendRefusingARevokedTokenSignsItsOwnerOut) {
  // The double now expects another token for 101 while the client still holds tok-avery-1, so the
  // 401 comes from the double's own check and not from a script.
  backend.setToken(101, QStringLiteral("tok-avery-2"));
  auto r = finish(api().get(QStringLiteral("/auth/me")));
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->code(), 401);
  EXPECT_EQ(fakes.signOut->signedOut, std::vector<qint64>{101});
}

TEST_F(ApiDatasourceTest, TheMeetingsEndpointNeverSignsOut) {
  // A 401 here says that the meeting was refused, not the session. The token is sent along, and
  // its owner still stays signed in.
  backend.script({{"path", "/api/meet/abc/info"}, {"origin", "meetings"}, {"status", 401}, {"json", {{"message", "Bad code"}}}});
  auto r = finish(api().get(ApiConstants::meetInfo(QStringLiteral("abc"))));
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->code(), 401);
  const Json seen = backend.requestsTo("/api/meet/abc/info").at(0);
  EXPECT_EQ(seen["origin"], "meetings");
  EXPECT_EQ(authorizationOf(seen), QStringLiteral("Bearer tok-avery-1"));
  EXPECT_TRUE(fakes.signOut->signedOut.empty());
}

// One origin serving both the backend and the meetings site: the refused token at start-up must still sign
// its owner out, and only the meetings paths keep their refusals to themselves.
TEST_F(ApiDatasourceTest, OnOneOriginForBothOnlyTheMeetingsPathsNeverSignOut) {
  AppConfig shared = backend.config();
  // With equal origins the host no longer tells the two services apart, so the client has to go by
  // the path.
  shared.meetingsOrigin = backend.backendOrigin();
  AppConfig::setCurrent(shared);
  ApiDatasource client(shared);
  backend.setToken(101, QStringLiteral("tok-avery-2"));  // the stored tok-avery-1 is refused from now on
  struct Case {
    const char* name;
    QString path;
    bool signsOut;
  };
  // The contacts and the meeting both lie under /organization/7, so that prefix decides nothing;
  // it is the meetings part behind it that keeps the refusal from ending the session.
  const Case cases[] = {
      {"the profile at start-up", QStringLiteral("/auth/me"), true},
      {"an organisation's contacts", ApiConstants::contacts(), true},
      {"an organisation's meeting", ApiConstants::meetingsDetail(5), false},
      {"a meeting code", ApiConstants::meetInfo(QStringLiteral("abc")), false},
  };
  for (const Case& c : cases) {
    // The first two cases sign 101 out, so the session is put back before each request.
    fakes.accounts->sessions = {{101, QStringLiteral("tok-avery-1")}};
    fakes.accounts->active = 101;
    fakes.signOut->signedOut.clear();
    backend.script({{"path", "/api/meet/*"}, {"status", 401}, {"json", {{"message", "Bad code"}}}});
    backend.script({{"path", "/api/organization/7/meetings/5"}, {"status", 401}, {"json", {{"message", "Not yours"}}}});
    auto r = finish(client.get(c.path));
    // Each case uses at most one of the two scripts; clearing them keeps an unused one from
    // reaching the next case.
    backend.clearScripts();
    ASSERT_TRUE(r->error) << c.name;
    EXPECT_EQ(r->error->code(), 401) << c.name;
    EXPECT_EQ(fakes.signOut->signedOut, c.signsOut ? std::vector<qint64>{101} : std::vector<qint64>{}) << c.name;
  }
}

// A request goes out whether or not a token goes with it; an organisation's data carries only a token of that
// organisation, and a 401 for a request that carried none signs nobody out.
TEST_F(ApiDatasourceTest, AnOrganisationsDataGoesOutOnlyWithATokenOfThatOrganisation) {
  // This tells the client which session belongs to which organisation. A path under organisation 8
  // therefore takes Blake's token even while 101 is active.
  fakes.accounts->organizations = {{101, 7}, {202, 8}};
  struct Case {
    const char* name;
    std::optional<qint64> active;
    QString path;
    QString sent;  // the Authorization header; empty: none
    int refusedWith = 0;  // what the double answers a request without a token (its route, or none)
  };
  // Without a token the expected status depends on the double's routes: organisation 9 and
  // /auth/me are known paths and give 401, while organization/null fits none and gives 404.
  const Case cases[] = {
      {"the active account's organisation", 101, QStringLiteral("/organization/7/contact"), QStringLiteral("Bearer tok-avery-1")},
      {"another signed-in account's organisation", 101, QStringLiteral("/organization/8/contact"),
       QStringLiteral("Bearer tok-blake-1")},
      {"an organisation nobody here belongs to", 101, QStringLiteral("/organization/9/contact"), {}, 401},
      {"a path built without an organisation", 101, QStringLiteral("/organization/null/contact"), {}, 404},
      {"nobody active and no token kept", std::nullopt, QStringLiteral("/auth/me"), {}, 401},
  };
  for (const Case& c : cases) {
    fakes.accounts->active = c.active;
    backend.clearRequests();
    auto r = finish(api().get(c.path));
    const Json seen = backend.requests();
    // Exactly one request also shows that a request without a token is neither held back nor sent
    // twice.
    ASSERT_EQ(seen.size(), 1u) << c.name;
    EXPECT_EQ(authorizationOf(seen.at(0)), c.sent) << c.name;
    if (c.sent.isEmpty()) {
      // The double refuses a request without a token as the service does, and notes the refusal.
      ASSERT_TRUE(r->error) << c.name;
      EXPECT_EQ(r->error->code(), c.refusedWith) << c.name;
      EXPECT_EQ(backend.takeRefused().size(), 1) << c.name;
    }
  }
  EXPECT_TRUE(fakes.signOut->signedOut.empty());
  EXPECT_EQ(fakes.accounts->active, std::nullopt) << "the last case's state stands";
}

// A host that is not the service's gets no token; its 401 refused nobody's token and signs nobody out.
TEST_F(ApiDatasourceTest, AHostThatGotNoTokenSignsNobodyOut) {
  fakes.accounts->sessions = {{101, QStringLiteral("tok-avery-1")}};
  fakes.accounts->active = 101;
  // Status and text are those of a refused session. The difference lies only in what was sent: no
  // token went out, so no session can be meant.
  backend.script({{"path", "/api/elsewhere"}, {"status", 401}, {"json", {{"message", "Unauthenticated."}}}});
  AppConfig config = backend.config();
  config.meetingsOrigin = QStringLiteral("https://meet.invalid");  // 127.0.0.1 is then a foreign host
  AppConfig::setCurrent(config);
  ApiDatasource foreign(config);
  auto r = finish(foreign.get(backend.meetingsOrigin() + QStringLiteral("/api/elsewhere")));
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->code(), 401);
  EXPECT_EQ(authorizationOf(backend.requestsTo("/api/elsewhere").at(0)), QString());
  fakes.navigation->drawFrame();
  EXPECT_TRUE(fakes.signOut->signedOut.empty());
  EXPECT_EQ(fakes.accounts->active, 101);
  EXPECT_TRUE(fakes.navigation->opened.empty());
}

TEST_F(ApiDatasourceTest, BillingSuspensionOfTheActiveAccountOpensItsPage) {
  // The code in the body marks the suspension; the 403 alone would be an ordinary error. The
  // message still reaches the caller as usual.
  const Json suspended = {{"code", "BILLING_SUSPENDED"}, {"message", "Billing suspended"}};
  backend.script({{"path", "/api/organization/7/contact"}, {"status", 403}, {"json", suspended}});
  auto r = finish(api().get(ApiConstants::contacts()));
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->message(), QStringLiteral("Billing suspended"));
  ASSERT_EQ(fakes.billing->held.size(), 1u);
  // The second part of an entry is the account that was put on hold, here the active one.
  EXPECT_EQ(fakes.billing->held[0].second, 101);
  fakes.navigation->drawFrame();
  EXPECT_EQ(fakes.navigation->opened, std::vector<QString>{QStringLiteral("/billing-suspended")});

  // Already there: nothing more opens.
  backend.script({{"path", "/api/organization/7/contact"}, {"status", 403}, {"json", suspended}});
  finish(api().get(ApiConstants::contacts()));
  fakes.navigation->drawFrame();
  // The list was not cleared, so the one entry is the page opened above.
  EXPECT_EQ(fakes.navigation->opened.size(), 1u);
}

TEST_F(ApiDatasourceTest, BillingBodyForAnotherAccountsTokenFallsToThe401Rule) {
  // The suspension is reported for Blake's token while Avery is active. No hold is noted for it,
  // and the 401 then counts as a refusal of the token sent: 202 is signed out and 101 stays
  // active.
  backend.script({{"path", "/api/auth/me"}, {"status", 401}, {"json", {{"billing_suspended", true}}}});
  auto r = finish(api().get(QStringLiteral("/auth/me"), {.authTokenOverride = QStringLiteral("tok-blake-1")}));
  ASSERT_TRUE(r->error);
  EXPECT_TRUE(fakes.billing->held.empty());
  EXPECT_EQ(fakes.signOut->signedOut, std::vector<qint64>{202});
  EXPECT_EQ(fakes.accounts->active, 101);
}

TEST_F(ApiDatasourceTest, SkipAuthIgnoresBillingAndRefusals) {
  // This reply would set off both the billing rule and the sign-out rule; skipAuth has to switch
  // off both.
  backend.script({{"path", "/api/auth/forgot-password"}, {"status", 401}, {"json", {{"billing_suspended", true}}}});
  auto r = finish(api().post(QStringLiteral("/auth/forgot-password"), Json{{"email", "x@example.test"}}, {}, {.skipAuth = true}));
  ASSERT_TRUE(r->error);
  EXPECT_TRUE(fakes.billing->held.empty());
  EXPECT_TRUE(fakes.signOut->signedOut.empty());
}

TEST_F(ApiDatasourceTest, ATokenWithALineBreakIsNeverSent) {
  // The line break would end the Authorization header and start a second one, X-Evil. The client
  // fails before sending, so the code is -1, and with no 401 nobody is signed out.
  fakes.accounts->sessions = {{101, QStringLiteral("tok\r\nX-Evil: 1")}};
  auto r = finish(api().get(QStringLiteral("/auth/me")));
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->code(), -1);
  EXPECT_TRUE(backend.requestsTo("/api/auth/me").empty());
  EXPECT_TRUE(fakes.signOut->signedOut.empty());
}

// --- time-outs, on the virtual clock

class ApiTimeoutTest : public ApiDatasourceTest {
 protected:
  // Takes the place of real time, so a minute passes in one call. It exists before the test body
  // builds a client, so the client's deadlines run on it from the start.
  ScopedVirtualClock clock;

  // Advances virtual time in steps until the request settles; progress that arrives late only pushes a
  // deadline further, so the loop ends with the failure the phase produced.
  template <typename T>
  void advanceUntilDone(const std::shared_ptr<Settled<T>>& r, qint64 step) {
    // The short real wait after each step lets the event loop deliver what the step set off. The
    // limit of 40 steps ends the loop even when nothing settles, and the assertion behind it then
    // fails.
    for (int i = 0; i < 40 && !r->done; ++i) {
      clock->advance(step);
      waitUntil([&] { return r->done; }, 250);
    }
    // A fatal failure leaves only this helper and not the calling test, so callers still assert on
    // the error before reading it.
    ASSERT_TRUE(r->done);
  }
};

TEST_F(ApiTimeoutTest, AServerThatNeverAnswersTheHandshakeIsAConnectTimeout) {
  AppConfig silent = backend.config();
  silent.backendOrigin = backend.silentOrigin();
  ApiDatasource client(silent);
  // Started without waiting, because the request stays pending until the test moves the clock.
  auto r = start(client.get(QStringLiteral("/auth/me")));
  // Accepted there, so the client has started connecting (its connect phase is under way).
  ASSERT_TRUE(waitUntil([&] { return backend.silentConnections() == 1; }));
  // Tests the limit of 60'000 from both sides: at 59'999 the request is still pending, and one
  // more ends it. The silent server sends nothing that could move the deadline in between.
  clock->advance(59'999);
  // Gives an end that came too early the chance to show itself before the check.
  test::settleEvents();
  EXPECT_FALSE(r->done);
  clock->advance(1);
  ASSERT_TRUE(waitUntil([&] { return r->done; }));
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->code(), -1);
  EXPECT_EQ(r->error->message(), QStringLiteral("Server took too long to respond. Please try again."));
}

TEST_F(ApiTimeoutTest, AServerThatNeverRepliesIsAReceiveTimeout) {
  backend.script({{"path", "/api/slow"}, {"stall", "before_reply"}});
  auto r = start(api().get(QStringLiteral("/slow")));
  // Time may pass only once the request has arrived. Before that it would count against
  // connecting, and the error would have another text.
  ASSERT_TRUE(waitUntil([&] { return !backend.requestsTo("/api/slow").empty(); }));
  advanceUntilDone(r, 60'000);
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->message(), QStringLiteral("Server response took too long. Please try again."));
}

// Closed for the process's exit, the client ends the request under way at once (its caller is resumed, not
// left suspended past the event loop), and one asked for afterwards fails without being sent.
TEST_F(ApiTimeoutTest, ClosedForTheExitItEndsTheRequestUnderWayAndSendsNoOther) {
  backend.script({{"path", "/api/slow"}, {"stall", "before_reply"}});
  ApiDatasource client(backend.config());
  auto r = start(client.get(QStringLiteral("/slow")));
  ASSERT_TRUE(waitUntil([&] { return !backend.requestsTo("/api/slow").empty(); }));
  client.closeForExit();
  ASSERT_TRUE(waitUntil([&] { return r->done; })) << "no clock time passes: the abort ends it";
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->message(), QStringLiteral("Request was cancelled."));
  // Back at zero, so the ended request no longer counts as under way.
  EXPECT_EQ(client.requestsInFlight(), 0);

  auto late = start(client.get(QStringLiteral("/late")));
  ASSERT_TRUE(waitUntil([&] { return late->done; }));
  ASSERT_TRUE(late->error);
  EXPECT_EQ(late->error->message(), QStringLiteral("Request was cancelled."));
  // The late request fails with the same message as the one cut off, and this shows that it never
  // left the client.
  EXPECT_TRUE(backend.requestsTo("/api/late").empty());
  EXPECT_EQ(client.requestsInFlight(), 0);
}

TEST_F(ApiTimeoutTest, ByteDownloadsWaitLongerThanOtherReplies) {
  backend.script({{"path", "/api/stuck-file"}, {"stall", "after_headers"}, {"bytes", 1000}});
  auto r = start(api().getBytes(QStringLiteral("/stuck-file")));
  // The request arrived, so the connection is up and the reply phase has begun; the headers and the first
  // bytes may still be on their way, which only moves the deadline further out.
  ASSERT_TRUE(waitUntil([&] { return !backend.requestsTo("/api/stuck-file").empty(); }));
  // 90 s are more than the 60 s after which other replies are given up, so a download held to the
  // common limit would have ended by now.
  clock->advance(90'000);
  test::settleEvents();
  EXPECT_FALSE(r->done) << "a byte download may stay silent for longer than 60 s";
  advanceUntilDone(r, 30'000);
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->message(), QStringLiteral("Server response took too long. Please try again."));
}

TEST_F(ApiTimeoutTest, AServerThatStopsReadingIsASendTimeout) {
  backend.script({{"method", "POST"}, {"path", "/api/stalled-upload"}, {"stall", "before_body"}});
  ApiMultipartForm form;
  form.addFileBytes(QStringLiteral("files"), QByteArray(64 * 1024 * 1024, 'f'), QStringLiteral("big.pdf"),
                    QStringLiteral("application/pdf"));
  // Starts at -1, below any real count; the callback writes to it by reference while the request
  // runs.
  qint64 lastSent = -1;
  auto r = start(api().post(QStringLiteral("/stalled-upload"), std::move(form),
                            [&](qint64 sent, qint64) { lastSent = sent; }));
  // The headers arrived, so the body is being sent; the double reads none of it, so the socket buffers fill
  // and the upload stalls well short of its 64 MB. Progress until then only moves the deadline.
  ASSERT_TRUE(waitUntil([&] { return !backend.requestsTo("/api/stalled-upload").empty(); }));
  advanceUntilDone(r, 60'000);
  // The count stays below the file's own size, so the upload was cut off while sending and not
  // while waiting for the reply.
  EXPECT_LT(lastSent, 64 * 1024 * 1024);
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->message(), QStringLiteral("Request took too long to send. Please try again."));
}

TEST_F(ApiTimeoutTest, ShortenedTimeoutsComeFromTheClientSettings) {
  backend.script({{"path", "/api/slow"}, {"stall", "before_reply"}});
  // Only the receive limit is shortened. With 40 steps of 500 at most 20'000 can pass, which is
  // below the 60'000 of the other two limits, so receiveMs must be what ends the request.
  ApiDatasource quick(backend.config(), ApiTimeouts{.connectMs = 60'000, .sendMs = 60'000, .receiveMs = 500});
  auto r = start(quick.get(QStringLiteral("/slow")));
  ASSERT_TRUE(waitUntil([&] { return !backend.requestsTo("/api/slow").empty(); }));
  advanceUntilDone(r, 500);
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->message(), QStringLiteral("Server response took too long. Please try again."));
  EXPECT_LT(clock->elapsedMs(), 60'000);
}

// --- requests bound to an object

TEST_F(ApiDatasourceTest, ABoundRequestEndsAsCancelledWhenItsObjectGoes) {
  backend.script({{"path", "/api/slow"}, {"stall", "before_reply"}});
  auto owner = std::make_unique<QObject>();
  ApiRequestOptions options;
  options.boundTo = owner.get();
  auto r = start(api().get(QStringLiteral("/slow"), options));
  ASSERT_TRUE(waitUntil([&] { return !backend.requestsTo("/api/slow").empty(); }));
  EXPECT_FALSE(r->done);
  // Destroying the object ends the request before this call returns, so the checks that follow
  // read the outcome directly, with no further wait.
  owner.reset();
  // Ended at once, without waiting for a reply or a time-out.
  ASSERT_TRUE(r->done);
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->message(), QStringLiteral("Request was cancelled."));
  EXPECT_TRUE(fakes.signOut->signedOut.empty());
  fakes.navigation->drawFrame();
  EXPECT_TRUE(fakes.navigation->opened.empty());
}

// --- uploads and downloads

TEST_F(ApiDatasourceTest, MultipartUploadStreamsFilesAndReportsProgress) {
  const QString path = test::testRoot() + QStringLiteral("/scan.pdf");
  QByteArray content(3 * 1024 * 1024 + 17, '\0');
  // 31 is odd, so the values run through all 256 bytes, starting 7, 38, 69. Zero bytes and line
  // breaks are thus part of the file and have to survive the upload.
  for (int i = 0; i < content.size(); ++i) content[i] = char((i * 31 + 7) % 256);
  {
    // The block ends the life of the file object, which closes it and writes out its buffer before
    // the upload reads the path.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
  }
  backend.script({{"method", "POST"}, {"path", "/api/organization/7/fax/4/send"}, {"json", {{"success", true}}}});
  ApiMultipartForm form;
  // The quotation marks in the name need escaping inside the part's header; the double must read
  // back the same name.
  form.addFile(QStringLiteral("files"), path, QStringLiteral("scan \"final\".pdf"), QStringLiteral("application/pdf"));
  form.addFileBytes(QStringLiteral("files"), QByteArrayLiteral("hello"), QStringLiteral("note.txt"), QStringLiteral("text/plain"));
  std::vector<std::pair<qint64, qint64>> progress;
  auto r = finish(api().post(ApiConstants::faxSend(4), std::move(form),
                             [&](qint64 sent, qint64 total) { progress.emplace_back(sent, total); }));
  ASSERT_TRUE(r->value) << r->error->message().toStdString();
  ASSERT_GE(progress.size(), 2u);
  // Progress may repeat a value but must not go back, and it has to end with everything sent.
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].first, progress[i - 1].first);
  EXPECT_EQ(progress.back().first, progress.back().second);
  // The total covers the whole body, with the second file and the headers of the parts, so it is
  // larger than the scan alone.
  EXPECT_GT(progress.back().second, content.size());

  const Json parts = backend.requestsTo("/api/organization/7/fax/4/send").at(0)["parts"];
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0]["name"], "files");
  EXPECT_EQ(parts[0]["filename"], "scan \"final\".pdf");
  EXPECT_EQ(parts[0]["content_type"], "application/pdf");
  EXPECT_EQ(parts[0]["size"], content.size());
  // Comparing the hash checks the content of the whole file, which the size alone would not.
  EXPECT_EQ(parts[0]["sha256"], QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex().toStdString());
  EXPECT_EQ(parts[1]["filename"], "note.txt");
  EXPECT_EQ(parts[1]["size"], 5);
}

TEST_F(ApiDatasourceTest, AFileNameWithALineBreakIsRefusedBeforeSending) {
  ApiMultipartForm form;
  // The line break would let the name add a header of its own to the part, so the form must fail
  // as a whole before anything is sent.
  form.addFileBytes(QStringLiteral("files"), QByteArrayLiteral("x"), QStringLiteral("a\r\nContent-Type: text/html"),
                    QStringLiteral("text/plain"));
  auto r = finish(api().post(QStringLiteral("/upload"), std::move(form)));
  ASSERT_TRUE(r->error);
  EXPECT_TRUE(backend.requestsTo("/api/upload").empty());
}

TEST_F(ApiDatasourceTest, ByteDownloadArrivesWhole) {
  constexpr int kSize = 5 * 1024 * 1024 + 3;
  backend.script({{"path", "/api/organization/7/fax/4/messages/9/file"}, {"bytes", kSize}, {"content_type", "image/tiff"}});
  auto r = finish(api().getBytes(ApiConstants::faxFile(4, 9)));
  ASSERT_TRUE(r->value);
  EXPECT_EQ(r->value->code, 200);
  ASSERT_EQ(r->value->bytes.size(), kSize);
  QByteArray expected(kSize, '\0');
  // Repeats the pattern by which the double fills a reply of the given size: 3, 10, 17 and so on,
  // starting over after 251 bytes. No power of two is a multiple of 251, so a lost block of 1024
  // bytes, for example, would shift the rest by 20 places and show.
  for (int i = 0; i < kSize; ++i) expected[i] = char(((i % 251) * 7 + 3) % 251);
  // Compared inside EXPECT_TRUE, so a mismatch does not print two texts of 5 MB.
  EXPECT_TRUE(r->value->bytes == expected);
  // Header names are looked up in lower case, and the values come as a list because a header may
  // occur more than once.
  EXPECT_EQ(r->value->headers["content-type"], QStringList{QStringLiteral("image/tiff")});
}

TEST_F(ApiDatasourceTest, AByteDownloadFailureReadsAJsonBody) {
  // A successful download gives raw bytes, but the body of a failed one is still read as JSON, so
  // the caller gets the server's own message.
  backend.script({{"path", "/api/file"}, {"status", 404}, {"json", {{"message", "File gone"}}}});
  auto r = finish(api().getBytes(QStringLiteral("/file")));
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->code(), 404);
  EXPECT_EQ(r->error->message(), QStringLiteral("File gone"));
}

}  // namespace
}  // namespace tolvane
