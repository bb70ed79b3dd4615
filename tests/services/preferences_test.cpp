/*
 * Checks how preference records are read from loosely typed JSON, and how the preferences service
 * talks to the organization's endpoints. The record tests are pure parsing, while the service
 * tests run against a scripted backend double: a reply is scripted, the call is awaited, and then
 * the result or the recorded request is examined. The fixture registers an account access whose
 * organization is 7, which is where the 7 in each request path comes from. That registration has
 * to precede the service calls, and teardown empties the registry again for the next test.
 */
#include "cache/await_sync.h"
#include "core/exception/data_exception.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "data_sources/api_datasource.h"
#include "data_sources/api_hooks.h"
#include "doubles/backend/backend_double.h"
#include "models/preferences_model.h"
#include "services/preferences_service.h"
#include "support/test_environment.h"
#include "support/seam_stand_ins.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

TEST(PreferenceRecords, ReadLeniently) {
  const auto p = SavedPreferences::fromJson(Json::parse(R"({"office_id":"12","preferences":{
      "voicemail_to_text":"true","voicemail_distribution_lists":[3,"4",5.9,"x",null,"12.5",true],
      "voicemail_shared":["  a@x.io ","",7,"b@x.io"],
      "voicemail_greeting":{"url":"https://m/x.mp3","filename":"x.mp3","duration_seconds":59.5}}})"));
  EXPECT_EQ(p.officeId, 12);
  // Numbers are accepted as text, as with the office id "12", but a boolean is not: the string
  // "true" reads as false.
  EXPECT_FALSE(p.voicemailToText);
  // Seven entries give three ids: 3 is kept, "4" is parsed and 5.9 loses its fraction, while "x",
  // null, "12.5" and true are dropped without failing the record.
  EXPECT_EQ(p.voicemailDistributionLists, (QList<qint64>{3, 4, 5}));
  // Addresses are trimmed; the empty string and the number 7 are left out.
  EXPECT_EQ(p.voicemailShared, (QStringList{"a@x.io", "b@x.io"}));
  ASSERT_TRUE(p.voicemailGreeting);
  // Seconds are rounded before being split into minutes: 59.5 becomes 60 and shows as 1:00, not
  // 0:60.
  EXPECT_EQ(p.voicemailGreeting->clock(), "1:00");

  const auto bare = SavedPreferences::fromJson(Json::parse(R"({"office_id":4})"));
  EXPECT_EQ(bare, (SavedPreferences{4, std::nullopt, false, {}, {}}));
  // A greeting without a URL counts as no greeting, even when it has a file name.
  EXPECT_FALSE(VoicemailGreeting::fromJson(Json::parse(R"({"url":"","filename":"x"})")));

  struct Clock {
    std::optional<double> seconds;
    const char* text;
  };
  // An unknown or negative length shows as zero, and the upper bound is 86400 seconds, so 1e9 also
  // gives 1440:00. Minutes never roll over into hours.
  for (const Clock& c : {Clock{std::nullopt, "0:00"}, Clock{75.4, "1:15"}, Clock{86400, "1440:00"}, Clock{1e9, "1440:00"},
                         Clock{-5, "0:00"}}) {
    EXPECT_EQ((VoicemailGreeting{"", c.seconds, "u"}.clock()), QString::fromUtf8(c.text));
  }
}

TEST(PreferenceRecords, GroupVisibleSettings) {
  const auto v = VisibleSettings::fromJson(Json::parse(R"({"device":"desktop","modules":["voicemail","audio","voicemail","x",""],
      "settings":[{"module":"voicemail","section":"B","setting_key":"voicemail_shared"},
                  {"module":"voicemail","section":"A","setting_key":"voicemail_to_text"},
                  {"module":"voicemail","section":"B","setting_key":"voicemail_greeting"},
                  {"module":"voicemail","section":"A","setting_key":"unknown"},
                  {"module":"audio","section":"","setting_key":"mystery"},
                  {"module":"files","section":"","setting_key":"audio_speaker_device"}, 5]})"));
  // A module is renderable only if it has a setting key the program knows. Audio has just
  // "mystery", since the speaker setting is filed under "files", and "x" has none at all. The
  // repeated "voicemail" is kept, and the stray 5 among the settings is skipped.
  EXPECT_EQ(v.renderableModules(), (QStringList{"voicemail", "voicemail"}));
  const auto sections = sectionsForModule(v, "voicemail");
  // Sections come in order of first appearance, so B precedes A, and B gathers its two settings
  // although one of A stands between them.
  ASSERT_EQ(sections.size(), 2);
  EXPECT_EQ(sections[0].name, "B");
  EXPECT_EQ(sections[0].settings.size(), 2);
  EXPECT_EQ(sections[0].settings[1].settingKey, "voicemail_greeting");
  EXPECT_EQ(sections[1].name, "A");
}

TEST(PreferenceRecords, GreetingFileNameAndType) {
  struct Case {
    const char* path;
    const char* name;
    const char* type;
  };
  // Both slash styles separate folders, even mixed in one path. The name keeps its case while the
  // extension is matched without regard to it, so greeting.MP3 is audio/mpeg; an unsupported or
  // missing extension gives an empty type.
  const Case cases[] = {
      {"C:\\Users\\me\\greeting.MP3", "greeting.MP3", "audio/mpeg"},
      {"/home/me/voice/greeting.wav", "greeting.wav", "audio/wav"},
      {"/home/me\\odd/g.m4a", "g.m4a", "audio/mp4"},
      {"greeting.aac", "greeting.aac", ""},
      {"/tmp/noext", "noext", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PreferencesService::greetingFileName(QString::fromUtf8(c.path)), QString::fromUtf8(c.name));
    EXPECT_EQ(PreferencesService::greetingContentType(QString::fromUtf8(c.path)), QString::fromUtf8(c.type));
  }
}

namespace {

struct OrgSeven : test::StandInAccountAccess {
  std::optional<qint64> activeAccountId() const override { return 101; }
  QString activeAccountToken() const override { return "tok-avery-1"; }
  QCoro::Task<QString> legacyApiToken() override { co_return QString(); }
  std::optional<qint64> accountIdForToken(const QString&) const override { return 101; }
  bool hasSessions() const override { return true; }
  bool needsAccountChoice() const override { return false; }
  std::optional<qint64> activeOrganizationId() const override { return 7; }
};

class Preferences : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(backend.ok());
    setLogSink([](const QString&) {});
    Registry::instance().put<ApiAccountAccess>(new OrgSeven, {}, RegistryScope::Process);
    api = std::make_unique<ApiDatasource>(backend.config());
    service = std::make_unique<PreferencesService>(api.get());
  }
  void TearDown() override {
    Registry::instance().reset();
    setLogSink(nullptr);
  }
  // Only name and size matter to these tests, so the content is filler. The file is flushed and
  // closed when the local QFile goes out of scope, before the caller uses the path.
  QString file(const QString& name, qint64 size) {
    const QString path = testRoot() + "/" + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(size, 'a'));
    return path;
  }
  BackendDouble backend;
  // The service holds a raw pointer to the data source, so it is declared after it and destroyed
  // first.
  std::unique_ptr<ApiDatasource> api;
  std::unique_ptr<PreferencesService> service;
};

const Json kSaved = Json::parse(R"({"success":true,"data":{"office_id":3,"preferences":{"voicemail_to_text":true}}})");

}  // namespace

TEST_F(Preferences, ReadAndSave) {
  backend.script(Json{{"path", "/api/organization/7/preferences"}, {"method", "GET"}, {"status", 200}, {"json", kSaved}});
  EXPECT_TRUE(awaitSync(service->fetchPreferences()).voicemailToText);

  backend.script(Json{{"path", "/api/organization/7/preferences/visible-settings"}, {"status", 200},
                      {"json", {{"success", true}, {"data", {{"device", "desktop"}}}}}});
  EXPECT_EQ(awaitSync(service->fetchVisibleSettings()).device, "desktop");
  EXPECT_EQ(backend.requestsTo("/api/organization/7/preferences/visible-settings").at(0)["query"]["device"],
            Json::array({"desktop"}));

  backend.script(Json{{"path", "/api/organization/7/preferences"}, {"method", "PATCH"}, {"status", 200}, {"json", kSaved}});
  awaitSync(service->patchPreferences(Json{{"voicemail_shared", {"a@x.io"}}}));
  // Takes the last request because the earlier GET went to the same path. The patch body carries
  // just the changed key.
  EXPECT_EQ(backend.requestsTo("/api/organization/7/preferences").back()["json"], (Json{{"voicemail_shared", {"a@x.io"}}}));

  backend.script(Json{{"path", "/api/organization/7/preferences/voicemail-distribution/candidates"}, {"status", 200},
                      {"json", {{"success", true}, {"data", {{"id", 1}}}}}});
  // The data here is an object where a list is expected, which reads as an empty list rather than
  // an error.
  EXPECT_TRUE(awaitSync(service->fetchDistributionCandidates()).isEmpty());

  struct Failure {
    Json reply;
    const char* message;
  };
  // All three replies arrive with status 200, so the body alone decides: a refusal passes on its
  // own message, data that is a list instead of an object gives the general text, and a body that
  // is not an object at all counts as an incorrect response.
  const Failure failures[] = {
      {Json{{"success", false}, {"message", "Office closed"}}, "Office closed"},
      {Json{{"success", true}, {"data", {1, 2}}}, "Couldn't load preferences"},
      {Json::array({1}), "Could not get the correct response"},
  };
  for (const auto& f : failures) {
    backend.script(Json{{"path", "/api/organization/7/preferences"}, {"method", "GET"}, {"status", 200}, {"json", f.reply}});
    try {
      awaitSync(service->fetchPreferences());
      ADD_FAILURE() << f.reply.dump();
    } catch (const DataException& e) {
      EXPECT_EQ(e.message(), QString::fromUtf8(f.message));
      EXPECT_EQ(e.code(), -1);
    }
  }
}

TEST_F(Preferences, GreetingUploadChecksTheFileFirst) {
  // Exactly the maximum size is still accepted; the refused list below starts one byte above it.
  const QString limit = file("greeting.MP3", PreferencesService::kMaxGreetingBytes);
  backend.script(Json{{"path", "/api/organization/7/preferences/voicemail-greeting"}, {"method", "POST"}, {"status", 200}, {"json", kSaved}});
  awaitSync(service->uploadGreeting(limit));
  const Json part = backend.requestsTo("/api/organization/7/preferences/voicemail-greeting").at(0)["parts"][0];
  EXPECT_EQ(part["name"], "file");
  EXPECT_EQ(part["filename"], "greeting.MP3");
  EXPECT_EQ(part["content_type"], "audio/mpeg");

  // Forgets the successful upload, so the final check proves that no refused file caused a
  // request.
  backend.clearRequests();
  struct Refused {
    QString path;
    const char* message;
  };
  // The missing file has an accepted extension, yet gets the same message as an unsupported type.
  const Refused refused[] = {
      {file("big.wav", PreferencesService::kMaxGreetingBytes + 1), "Audio file must be 10 MB or smaller"},
      {file("greeting.aac", 10), "Upload an MP3, WAV, OGG, M4A or WebM audio file"},
      {testRoot() + "/missing.mp3", "Upload an MP3, WAV, OGG, M4A or WebM audio file"},
  };
  for (const auto& r : refused) {
    try {
      awaitSync(service->uploadGreeting(r.path));
      ADD_FAILURE() << r.path.toStdString();
    } catch (const DataException& e) {
      EXPECT_EQ(e.message(), QString::fromUtf8(r.message));
    }
  }
  EXPECT_TRUE(backend.requests().empty());
}
