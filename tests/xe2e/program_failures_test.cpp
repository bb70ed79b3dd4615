// The real program on a virtual display when the backend fails the conversation lists: the Chats and Text tabs
// say why, with their Refresh, instead of showing empty lists. Pictures for people to look at (the in-process
// inbox cases judge the panels); the case judges that both lists were asked for and the program kept running.
#include <gtest/gtest.h>

#include "signed_in_program.h"
#include "support/test_environment.h"

using namespace tolvane::test;
using tolvane::Json;

namespace {

const char* const kChats = "/api/organization/7/team-chat";
const char* const kTexts = "/api/organization/7/sms";

class FailuresUnderX : public SignedInProgram {
 protected:
  FailuresUnderX() : SignedInProgram("failures_") {}
  void seed() override {
    // Five tabs along the bar, as the demo has them; both conversation lists fail until the case lifts it.
    stage.backend.control("POST", QStringLiteral("/accounts/permissions"), {{"user_id", 101}, {"permissions", {"contact.read"}}});
    for (const char* path : {kChats, kTexts})
      stage.backend.script(Json{{"path", path}, {"method", "GET"}, {"status", 500}, {"times", 0},
                                {"json", {{"success", false}, {"message", "Database unavailable"}}}});
  }
  // The requests of GET `path` answered so far.
  int asked(const char* path) { return int(sent("GET", QString::fromLatin1(path)).size()); }
};

TEST_F(FailuresUnderX, FailedListsSayWhy) {
  ASSERT_TRUE(openShellTab(-110)) << evidence("failures_chats_not_opened");
  ASSERT_TRUE(eventually([&] { return asked(kChats) > 0; })) << evidence("failures_chats_not_asked");
  stage.screenAtRest();
  const QString chats = stage.evidence(QStringLiteral("failures_shot_chats"));
  ASSERT_TRUE(openShellTab(0)) << evidence("failures_texts_not_opened");
  ASSERT_TRUE(eventually([&] { return asked(kTexts) > 0; })) << evidence("failures_texts_not_asked");
  stage.screenAtRest();
  const QString texts = stage.evidence(QStringLiteral("failures_shot_texts"));
  std::cout << "shots: " << chats.toStdString() << " " << texts.toStdString() << std::endl;
  EXPECT_TRUE(stage.running());
}

}  // namespace
