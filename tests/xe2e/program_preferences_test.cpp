// The settings page of the real program, reached from the drawer and used as a user uses it: the voicemail
// transcription switch flipped, a colleague added to the distribution list in its sheet and saved, a greeting
// file chosen in the file dialog, uploaded and played. Judged from outside: the backend double's record of requests, what the screen shows
// and what the default speaker plays.
#include <gtest/gtest.h>

#include <QFile>

#include "signed_in_program.h"
#include "support/sink_recorder.h"

using namespace tolvane::test;
using tolvane::Json;

namespace {

const QString kPrefs = QStringLiteral("/api/organization/7/preferences");
// The double plays every greeting as a tone of this pitch.
constexpr double kGreetingTone = 440;
// The drawer's "Settings", below Home and Fax for this account.
constexpr int kSettingsEntryY = 276;

class PreferencesUnderX : public SignedInProgram {
 protected:
  PreferencesUnderX() : SignedInProgram("prefs_") {}
  QRgb pixel(QPoint p) { return stage.x.grab().pixel(p) & 0xFFFFFF; }
};

TEST_F(PreferencesUnderX, SettingsFromTheDrawerSwitchListAndGreeting) {
  XSession& x = stage.x;
  {
    SCOPED_TRACE("Settings from the drawer");
    const auto opened = [&] { return !sent("GET", kPrefs + "/visible-settings").isEmpty(); };
    for (int attempt = 0; attempt < 5 && !opened(); ++attempt) {
      if (!stage.openDrawer()) continue;
      stage.clickInWindow(165, kSettingsEntryY);
      waitUntil(opened, 8000);
    }
    ASSERT_TRUE(opened()) << evidence("prefs_no_page");
  }
  // The voicemail module opens first: its sections' panels, top to bottom, are the greeting's, the
  // transcription switch's and the delivery lists'.
  QList<QRect> panels;
  ASSERT_TRUE(eventually([&] {
    panels = x.findColourBlocks(window(), kPanel, 0, 60);
    return panels.size() == 3 && stage.screenAtRest();
  })) << panels.size() << " panels\n" << evidence("prefs_no_panels");
  const QRect greeting = panels[0], transcription = panels[1], delivery = panels[2];

  {
    SCOPED_TRACE("voicemail to text switched on");
    // The switch stands at the right end of its row, the panel's one row.
    const QRect switchArea(transcription.right() - 60, transcription.top(), 60, transcription.height());
    x.clickAt(QPoint(transcription.right() - 30, transcription.center().y()));
    ASSERT_TRUE(eventually([&] { return !sent("PATCH", kPrefs).isEmpty(); })) << evidence("prefs_no_switch_patch");
    EXPECT_EQ(sent("PATCH", kPrefs).first().value("json", Json()), (Json{{"voicemail_to_text", true}}));
    EXPECT_TRUE(eventually([&] { return !x.findColourBlocks(switchArea, kAccent, 0, 12).isEmpty(); }))
        << "the switch shows on\n" << evidence("prefs_switch_off");
  }
  {
    SCOPED_TRACE("a colleague added to the distribution list");
    const QRgb pageColour = pixel(at(-40, 120));
    // The distribution list is the upper of the delivery panel's two rows.
    x.clickAt(QPoint(delivery.center().x(), delivery.top() + delivery.height() / 4));
    // The sheet lists the colleagues with the two saved ones ticked, above its Save button.
    QList<QRect> ticks, save;
    const auto sheetShows = [&](int tickCount) {
      ticks.clear();
      save.clear();
      for (const QRect& block : x.findColourBlocks(window(), kAccent, 0, 14)) (block.height() >= 40 ? save : ticks) << block;
      return ticks.size() == tickCount && save.size() == 1;
    };
    ASSERT_TRUE(eventually([&] { return sheetShows(2) && stage.screenAtRest(); })) << evidence("prefs_no_sheet");
    // Morgan Patel's row lies between the saved Jordan Reyes and Riley Chen.
    x.clickAt(QPoint(ticks[0].right() + 80, (ticks[0].center().y() + ticks[1].center().y()) / 2));
    ASSERT_TRUE(eventually([&] { return sheetShows(3); })) << evidence("prefs_not_ticked");
    x.clickAt(save[0].center());
    ASSERT_TRUE(eventually([&] { return sent("PATCH", kPrefs).size() == 2; })) << evidence("prefs_no_list_patch");
    EXPECT_EQ(sent("PATCH", kPrefs).last().value("json", Json()),
              (Json{{"voicemail_distribution_lists", {9000, 9002, 9001}}}));
    EXPECT_TRUE(eventually([&] { return pixel(at(-40, 120)) == pageColour && !sheetShows(3); }))
        << "the sheet closes\n" << evidence("prefs_sheet_stays");
    EXPECT_TRUE(stage.running());
  }
  {
    SCOPED_TRACE("a greeting chosen in the file dialog and uploaded");
    const QString chosen = writeToneWave(QStringLiteral("after hours.wav"), 660, 800);
    const QString uploads = kPrefs + "/voicemail-greeting";
    const auto before = sent("POST", uploads).size();
    const auto dialog = [&] { return x.visibleWindows(QStringLiteral("Upload")).value(0); };
    // Without a greeting the row offers Upload alone, at its right end.
    x.clickAt(QPoint(greeting.right() - 14 - 18, greeting.center().y()));
    ASSERT_TRUE(eventually([&] { return !dialog().isEmpty(); })) << evidence("prefs_no_file_dialog");
    stage.screenAtRest();
    x.xdotool({"windowactivate", "--sync", dialog()});
    x.xdotool({"type", "--delay", "10", chosen});
    x.xdotool({"key", "Return"});
    // The double records a request as it arrives and its parts once it has read them.
    ASSERT_TRUE(eventually([&] {
      const QList<Json> posts = sent("POST", uploads);
      return posts.size() > before && posts.last().value("body_read", false);
    })) << evidence("prefs_no_upload");
    const Json part = sent("POST", uploads).last().value("parts", Json::array()).at(0);
    EXPECT_EQ(part.value("filename", ""), "after hours.wav") << "the file's name, not its path";
    EXPECT_EQ(part.value("size", 0), QFile(chosen).size());
    EXPECT_TRUE(stage.running());
  }
  {
    SCOPED_TRACE("the greeting played");
    stage.screenAtRest();
    // With a greeting the row offers Play, Replace and Remove, Play first.
    const QPoint play(greeting.right() - 14 - 18 - 2 * (36 + 12), greeting.center().y());
    const QString file = kPrefs + "/voicemail-greeting/file";
    x.clickAt(play);
    EXPECT_TRUE(eventually([&] { return !sent("GET", file).isEmpty(); })) << evidence("prefs_greeting_not_fetched");
    EXPECT_TRUE(stage.speakerHears(kGreetingTone)) << evidence("prefs_greeting_not_heard");
    EXPECT_TRUE(stage.running());
  }
}

}  // namespace
