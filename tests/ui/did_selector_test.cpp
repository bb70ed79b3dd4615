// The caller-id line selector: grouping and naming of lines for the dialer, the fax screen and the
// messages list, and the sheet that shows the current user's lines at once and refreshes them from the
// profile of the backend double.
#include "dialer_screen_fixture.h"
#include "records/did_line.h"

#include "presentation/screens/dialer/dialer_screen.h"
#include "presentation/widgets/did_selector/did_selector_field.h"
#include "presentation/theme/palette.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Own 1; queue "Sales" with 2, queue " " (blank) with 3; organisation 4 and 1 again; fax 5 and one without id.
UserModel linesUser(UserModel user = {}) {
  user.dids = {line(1, "+15550001")};
  // The trailing space in "Sales " matters: the tests below expect the name back as "Sales", and
  // the blank name back as no name at all.
  user.callQueues = {CallQueuesModel{.id = 1, .name = "Sales ", .dids = {line(2, "+15550002")}},
                     CallQueuesModel{.id = 2, .name = " ", .dids = {line(3, "+15550003")}}};
  // An organisation the passed user already has is kept, and only its two line lists are replaced;
  // a default user gets an empty one first, since the next lines write through it.
  if (!user.organization) user.organization = OrganizationModel{};
  user.organization->organizationDids = {line(4, "+15550004"), line(1, "+15550001")};
  user.organization->faxDids = {line(5, "+15550005"), line(0, "+15550000")};
  return user;
}

// Checks how a user's lines are grouped, in what order they become candidates, and how one chosen
// line is labelled in each of three selector modes.
TEST(DidLineGroups, GroupsAndLabelsByScreen) {
  const std::optional<UserModel> user = linesUser();
  const DidLineGroups dialer = DidLineGroups::of(user, true);
  EXPECT_EQ(dialer.queue, (QList<QueueLine>{{line(2, "+15550002"), "Sales"}, {line(3, "+15550003"), std::nullopt}}));
  // The line with id 0 is left out of the fax group, so only 5 remains of the two set up.
  EXPECT_EQ(dialer.faxOnly, QList<DidModel>{line(5, "+15550005")});
  QList<qint64> ids;
  for (const DidModel& d : dialer.candidates(false)) ids << d.id;
  EXPECT_EQ(ids, (QList<qint64>{1, 2, 3, 4, 1, 5}));
  ids.clear();
  for (const DidModel& d : dialer.candidates(true)) ids << d.id;
  // With true, the fax line moves to the front and the rest keep their order.
  EXPECT_EQ(ids, (QList<qint64>{5, 1, 2, 3, 4, 1}));
  EXPECT_TRUE(DidLineGroups::of(user, false).faxOnly.isEmpty());
  // Without a signed-in user the groups are empty and yield no candidates.
  EXPECT_EQ(DidLineGroups::of(std::nullopt, true).candidates(false), QList<DidModel>{});

  const DidSelectorMode inDialer{}, onFaxScreen{.faxScreen = true}, inMessages{.offerFaxOnlyLines = false};
  struct Case {
    DidModel shown;
    DidSelectorMode mode;
    QString label;
    bool callsOnly;
  };
  const QList<Case> cases{
      {line(5, "+15550005"), inDialer, "+15550005 · outgoing calls only", true},
      {line(5, "+15550005"), onFaxScreen, "+15550005", false},
      {line(5, "+15550005"), inMessages, "+15550005", false},
      {line(2, "+15550002"), inDialer, "+15550002-(Sales)", false},
      {line(9, "+15550002"), inDialer, "+15550002-(Sales)", false},  // same number, other id
      {line(3, "+15550003"), inDialer, "+15550003", false},          // blank queue name
      {line(1, "+15550001"), inDialer, "+15550001", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(selectedLineLabel(user, c.shown, c.mode), c.label);
    EXPECT_EQ(isCallOnlyFaxLine(user, c.shown, c.mode), c.callsOnly) << c.label.toStdString();
  }
}

TEST(DidLineGroups, AMarkedLineThatIsGoneFallsBackToTheFirstCandidate) {
  const QList<DidModel> candidates{line(1, "+1"), line(2, "+2")};
  EXPECT_EQ(keepAvailableLine(line(2, "+2"), candidates).id, 2);
  // A match on number returns the marked line itself, with id 7, not the candidate with id 2.
  EXPECT_EQ(keepAvailableLine(line(7, "+2"), candidates).id, 7);  // same number still counts
  EXPECT_EQ(keepAvailableLine(line(9, "+9"), candidates).id, 1);
  // With no candidates to fall back to, the marked line is returned unchanged.
  EXPECT_EQ(keepAvailableLine(line(9, "+9"), {}).id, 9);
}

class LineSheetTest : public DialerScreenFixture {
 protected:
  void SetUp() override {
    DialerScreenFixture::SetUp();
    // Runs after the base set-up because it needs the signed-in user; only that user's lines
    // change.
    auth->user.set(linesUser(*auth->user.value()));
  }
  // The profile the double answers next: the signed-in user with `change` applied to their lines.
  void scriptProfile(const std::function<void(UserModel&)>& change) {
    // Works on a copy, so the signed-in user keeps the old lines until the sheet's refresh brings
    // the scripted answer.
    UserModel fresh = *auth->user.value();
    change(fresh);
    // The delay holds the refresh open long enough for a test to see the old lines while the sheet
    // still reports that it is refreshing.
    backend.script({{"path", "/api/auth/me"}, {"status", 200}, {"delay_ms", 200},
                    {"json", {{"success", true}, {"message", ""}, {"data", fresh.toJson()}}}});
  }
  DidSelectorSource source() {
    // Hands over the address of the live user value, not a copy, together with the profile read
    // that the sheet runs as its refresh.
    return {&auth->user, [this](QPointer<QObject> boundTo) -> QCoro::Task<> { co_await auth->getMyProfile(boundTo); }};
  }
  QStringList chosen;
  // Records each number the sheet reports, so an empty list means that no choice was reported.
  std::function<void(DidModel)> choose = [this](DidModel d) { chosen << d.number; };
};

TEST_F(LineSheetTest, ShowsLinesAtOnceThenTheRefreshedOnes) {
  scriptProfile([](UserModel& u) { u.organization->organizationDids = {line(1, "+15550001")}; });
  // Set-up may already have read the profile, so the check further down counts from here and
  // expects exactly one more read.
  const size_t profileReads = backend.requestsTo("/api/auth/me").size();
  QPointer<ChangeDidSheet> sheet = ChangeDidSheet::open(line(4, "+15550004"), choose, {}, source());
  EXPECT_TRUE(sheet->isRefreshing());
  EXPECT_EQ(sheet->groupTitles(), (QStringList{"Assigned Lines", "Queue Lines", "Direct Lines", "Fax Line (outgoing calls only)"}));
  // The own line is also a direct line: both tiles are marked when it is chosen; here 4 is.
  EXPECT_EQ(sheet->tiles(), (QList<std::pair<QString, bool>>{{"+15550001", false},
                                                             {"+15550002-(Sales)", false},
                                                             {"+15550003", false},
                                                             {"+15550004", true},
                                                             {"+15550001", false},
                                                             {"+15550005 · outgoing calls only", false}}));
  ASSERT_TRUE(waitUntil([&] { return !sheet->isRefreshing(); }, 10'000));
  EXPECT_EQ(backend.requestsTo("/api/auth/me").size(), profileReads + 1);
  // Line 4 went away on the server: the first candidate is marked instead.
  EXPECT_EQ(sheet->selectedDid().id, 1);
  EXPECT_EQ(sheet->tiles(), (QList<std::pair<QString, bool>>{{"+15550001", true},
                                                             {"+15550002-(Sales)", false},
                                                             {"+15550003", false},
                                                             {"+15550001", true},
                                                             {"+15550005 · outgoing calls only", false}}));
  sheet->confirm();
  EXPECT_EQ(chosen, QStringList{"+15550001"});
}

// The sheet draws its own panel: nothing of the page behind it (a floating button) shows through.
TEST_F(LineSheetTest, TheSheetPaintsItsPanel) {
  QPointer<ChangeDidSheet> sheet = ChangeDidSheet::open(line(4, "+15550004"), choose, {}, source());
  ASSERT_TRUE(sheet);
  sheet->resize(400, 400);
  const QImage drawn = sheet->grab().toImage();
  // Samples a point three pixels above the bottom edge and compares colour only, with alpha masked
  // off.
  EXPECT_EQ(QColor(drawn.pixel(200, drawn.height() - 3)).rgb() & 0xFFFFFF, palette::raisedSurface().rgb() & 0xFFFFFF);
  // Lets the refresh started by opening the sheet finish before the fixture is torn down.
  ASSERT_TRUE(waitUntil([&] { return !sheet->isRefreshing(); }, 10'000));
}

TEST_F(LineSheetTest, AFailedRefreshKeepsTheLinesAndConfirmingTheSameLineDoesNothing) {
  backend.script({{"path", "/api/auth/me"}, {"status", 500}, {"json", {{"success", false}, {"message", "down"}}}});
  QPointer<ChangeDidSheet> sheet = ChangeDidSheet::open(line(2, "+15550002"), choose, {.faxScreen = true}, source());
  ASSERT_TRUE(waitUntil([&] { return !sheet->isRefreshing(); }, 10'000));
  EXPECT_TRUE(log.filter("[ChangeDidSheet] Failed to refresh lines from /auth/me: ").size() == 1) << log.join("\n").toStdString();
  // In fax screen mode the fax group leads, under a title without the calls-only note.
  EXPECT_EQ(sheet->groupTitles().first(), "Fax Lines");
  // One own line, two queue lines, two organisation lines and one fax line: the failed read
  // removed nothing.
  EXPECT_EQ(sheet->tiles().size(), 6);
  sheet->confirm();
  // Confirming the line the sheet was opened with reports nothing and leaves the sheet in place,
  // so another tile can still be picked.
  EXPECT_TRUE(sheet);
  EXPECT_TRUE(chosen.isEmpty());
  sheet->selectTile(line(3, "+15550003"));
  sheet->confirm();
  EXPECT_EQ(chosen, QStringList{"+15550003"});
}

TEST_F(LineSheetTest, DialerFieldNamesTheChosenLineAndTheChoiceBecomesTheCallerId) {
  auto* screen = showInWindow(new DialerScreen(*dialer, {.lineSource = source()}), {900, 860});
  ASSERT_NE(screen->lineField(), nullptr);
  EXPECT_EQ(screen->lineField()->label(), "+15550001");
  EXPECT_FALSE(screen->lineField()->showsCallsOnlyHint());
  // Replaces the reporting step with one that finishes at once, so selecting a line does not
  // depend on an answer from elsewhere.
  dialer->reportChosenLine = [](DidModel) -> QCoro::Task<> { co_return; };
  QCoro::waitFor(dialer->selectDid(line(5, "+15550005")));
  // Delivers pending events so the field has taken up the new line before its label is read.
  settle();
  EXPECT_EQ(screen->lineField()->label(), "+15550005 · outgoing calls only");
  EXPECT_TRUE(screen->lineField()->showsCallsOnlyHint());
  dialer->setPhoneNumber("2125550123");
  QCoro::waitFor(dialer->makeCall());
  ASSERT_EQ(engine.callerIds.size(), 1);
  EXPECT_EQ(engine.callerIds[0]->id, 5);
}

}  // namespace
