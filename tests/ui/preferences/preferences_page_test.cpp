// The preferences page and its controller against the backend double, in a window with the real root view,
// so the toasts and sheets are the ones the program shows.
#include "cache/await_sync.h"
#include "cache/cache_datasource.h"
#include "cache/memory_secure_backend.h"
#include "core/config/app_config.h"
#include "presentation/navigation/motion.h"
#include "core/registry.h"
#include "data_sources/api_datasource.h"
#include "data_sources/api_hooks.h"
#include "doubles/backend/backend_double.h"
#include "presentation/root_view.h"
#include "presentation/screens/preferences/preferences_controller.h"
#include "presentation/screens/preferences/preferences_screen.h"
#include "presentation/screens/preferences/preferences_sheets.h"
#include "presentation/widgets/toast.h"
#include "services/preferences_service.h"
#include "services/save_folder_service.h"
#include "support/test_environment.h"
#include "support/seam_stand_ins.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace tolvane {
namespace {

using test::awaitSync;
using test::waitUntil;

// The 7 is the organization id that OrgSeven reports; the two have to agree for requestsTo() to
// find the page's requests.
const QString kPrefs = QStringLiteral("/api/organization/7/preferences");

// One signed-in account with fixed ids, put in the registry for the API layer. Account 101 and its
// token are the same as in userWithOffices.
struct OrgSeven : test::StandInAccountAccess {
  std::optional<qint64> activeAccountId() const override { return 101; }
  QString activeAccountToken() const override { return "tok-avery-1"; }
  QCoro::Task<QString> legacyApiToken() override { co_return QString(); }
  std::optional<qint64> accountIdForToken(const QString&) const override { return 101; }
  bool hasSessions() const override { return true; }
  bool needsAccountChoice() const override { return false; }
  std::optional<qint64> activeOrganizationId() const override { return 7; }
};

// Plays nothing and reports playing or paused before the call returns, so a test can check the
// controller right after a toggle.
class QuietPlayer : public media::AudioPlayer {
 public:
  QList<QUrl> played;
  void play(const QUrl& url) override {
    played << url;
    Q_EMIT stateChanged(media::PlayerState::playing);
  }
  void pause() override { Q_EMIT stateChanged(media::PlayerState::paused); }
  void resume() override {}
  void stop() override {}
  void seek(std::chrono::milliseconds) override {}
};

// Answers without opening a dialog. An empty `answer` stands for a cancelled choice, which is also
// what a test gets when it sets nothing.
class ChosenFile : public GreetingFilePicker {
 public:
  std::optional<QString> answer;
  QCoro::Task<std::optional<QString>> pickAudioFile() override { co_return answer; }
};

// The same for folders; the title and the start folder it is given are ignored.
class ChosenFolder : public FolderChooser {
 public:
  std::optional<QString> answer;
  QCoro::Task<std::optional<QString>> chooseFolder(QString, QString) override { co_return answer; }
};

// The active office and the office list are set directly after parsing. Nothing checks that the
// active office is in the list, so the caller has to keep them in step.
UserModel userWithOffices(qint64 activeOffice, QList<OfficeModel> offices) {
  UserModel user = UserModel::fromJson({{"id", 101}, {"organization_id", 7}, {"token", "tok-avery-1"}});
  user.activeOfficeId = activeOffice;
  user.offices = std::move(offices);
  return user;
}

class PreferencesPage : public ::testing::Test {
 protected:
  void SetUp() override {
    motion::setEnabled(false);
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    AppConfig::setCurrent(backend.config());
    Registry& r = Registry::instance();
    r.put<ApiAccountAccess>(new OrgSeven, {}, RegistryScope::Process);
    r.put<GreetingFilePicker>(picker, {}, RegistryScope::Process);
    r.put<FolderChooser>(chooser, {}, RegistryScope::Process);
    api = std::make_unique<ApiDatasource>(backend.config());
    service = std::make_unique<PreferencesService>(api.get());
    store = std::make_unique<CacheDatasource>(test::testRoot() + QStringLiteral("/store.json"),
                                              std::make_unique<test::MemorySecureBackend>(std::make_shared<test::MemorySecrets>()));
    folder = std::make_unique<SaveFolderService>(store.get());
    // A fixed window size, against which the height of a sheet can be judged.
    window.resize(1100, 800);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    root = new RootView(&window);
    layout->addWidget(root);
    window.show();
  }
  void TearDown() override {
    // The screen holds on to the controller, so it goes first. Tests that never called show() or
    // open() leave null here, which delete accepts.
    delete screen;
    delete controller;
    test::settleEvents();
    // The current toast is reached through static functions, so one left standing would be seen by
    // the next test.
    Toast::clear();
    delete root;
    Registry& r = Registry::instance();
    r.remove<GreetingFilePicker>();
    r.remove<FolderChooser>();
    r.remove<ApiAccountAccess>();
  }

  // Builds the controller and waits until its first load has ended, well or badly. Replies for
  // that load have to be scripted before the call. Use it once per test, since TearDown deletes
  // only the controller stored last.
  PreferencesController& open() {
    auto quiet = std::make_unique<QuietPlayer>();
    player = quiet.get();
    controller = new PreferencesController(*service, user, *folder, std::move(quiet));
    EXPECT_TRUE(waitUntil([&] { return !controller->isLoading(); }));
    return *controller;
  }
  // Needs open() first, because the screen is built on the controller. Whoever calls it a second
  // time deletes the earlier screen, as the pointer is overwritten.
  PreferencesScreen& show() {
    screen = new PreferencesScreen(*controller);
    screen->resize(900, 700);
    return *screen;
  }
  // Title and message in one string, or an empty one without a toast. A toast with no message
  // still ends in " | ".
  QString toastText() {
    const auto t = Toast::current();
    return t ? t->title + QStringLiteral(" | ") + t->message : QString();
  }
  // Writes `size` letters under the test root. The content is no real sound, so the tests that use
  // it depend on name and size only.
  QString file(const QString& name, qint64 size) {
    const QString path = test::testRoot() + "/" + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(size, 'a'));
    return path;
  }
  // Counts the changes sent to the backend, leaving out the loads that go to the same path.
  int patches() {
    int n = 0;
    for (const Json& r : backend.requestsTo(kPrefs))
      if (r["method"] == "PATCH") ++n;
    return n;
  }

  test::BackendDouble backend;
  ChosenFile* picker = new ChosenFile;
  ChosenFolder* chooser = new ChosenFolder;
  std::unique_ptr<ApiDatasource> api;
  std::unique_ptr<PreferencesService> service;
  std::unique_ptr<CacheDatasource> store;
  std::unique_ptr<SaveFolderService> folder;
  // Tests switch offices by setting a new user here, which the controller observes.
  Observable<std::optional<UserModel>> user{userWithOffices(31, {{31, "Harbor Office"}})};
  QWidget window;
  RootView* root = nullptr;
  PreferencesController* controller = nullptr;
  PreferencesScreen* screen = nullptr;
  QuietPlayer* player = nullptr;
};

TEST_F(PreferencesPage, ModulesFromTheBackendAndUnknownKeysLeftOut) {
  PreferencesController& c = open();
  EXPECT_EQ(c.modules(), (QStringList{"voicemail", "audio", "files"})) << "general and labs have no drawable key";
  EXPECT_EQ(c.selectedModule(), "voicemail");
  PreferencesScreen& page = show();
  // The names are compared as a list, so the order in which the rows are found counts as well as
  // which rows exist.
  QStringList rows;
  for (QWidget* w : page.content()->findChildren<QWidget*>())
    if (w->objectName().startsWith("Row-")) rows << w->objectName();
  EXPECT_EQ(rows, (QStringList{"Row-voicemail_greeting", "Row-voicemail_to_text", "Row-voicemail_distribution_lists",
                               "Row-voicemail_shared"}));
  // A key without a title of its own is shown as it is.
  EXPECT_EQ(PreferencesScreen::moduleTitle("labs"), "labs");
  EXPECT_EQ(PreferencesScreen::moduleTitle("voicemail"), "Voicemail");
}

TEST_F(PreferencesPage, VoicemailToTextIsOptimisticAndRevertedOnAServerError) {
  PreferencesController& c = open();
  // This reply serves one request: the same change made later in the test goes through to the
  // backend's normal answer.
  backend.script({{"path", kPrefs.toStdString()}, {"method", "PATCH"}, {"status", 500},
                  {"json", {{"success", false}, {"message", "Mailbox offline"}}}});
  // Not awaited yet. The coroutine runs up to its first wait, so the switch can be seen in its new
  // place while the request is still under way.
  QCoro::Task<> change = c.setVoicemailToText(true);
  EXPECT_TRUE(c.savedPreferences()->voicemailToText) << "the switch moves at once";
  EXPECT_TRUE(c.isSavingToText());
  // Asked for while the first change is in flight, so it must come back without sending a request
  // of its own.
  awaitSync(c.setVoicemailToText(false));
  awaitSync(std::move(change));
  EXPECT_EQ(patches(), 1) << "a change while one is in flight is ignored";
  EXPECT_FALSE(c.savedPreferences()->voicemailToText);
  EXPECT_FALSE(c.isSavingToText());
  EXPECT_EQ(toastText(), "Couldn't save this setting | Mailbox offline");

  Toast::clear();
  awaitSync(c.setVoicemailToText(true));
  EXPECT_TRUE(c.savedPreferences()->voicemailToText);
  EXPECT_FALSE(Toast::current());
  // Fetched anew through the service, so the value comes from the backend and not from what the
  // controller keeps.
  EXPECT_TRUE(awaitSync(service->fetchPreferences()).voicemailToText) << "saved on the backend";
}

TEST_F(PreferencesPage, AReplyForTheOfficeLeftBehindIsDropped) {
  PreferencesController& c = open();
  // Office 31 now has the switch on, so finding it off at the end can only come from the reply for
  // office 32.
  awaitSync(c.setVoicemailToText(true));
  // This reply is held back for 600 ms, so that the one for the next office overtakes it.
  backend.script(Json{{"path", kPrefs.toStdString()}, {"method", "GET"}, {"delay_ms", 600}, {"status", 200},
                      {"json", Json::parse(R"({"success":true,"data":{"office_id":31,
                          "preferences":{"voicemail_to_text":true,"voicemail_shared":["old@x.io"]}}})")}});
  // Counted before the load, so that the wait below can tell the new request from those made while
  // opening.
  const auto asked = backend.requestsTo(kPrefs).size();
  QCoro::Task<> stale = c.load();
  // The next reply is scripted only once the stale request holds the first script.
  ASSERT_TRUE(waitUntil([&] { return backend.requestsTo(kPrefs).size() > asked; }));
  backend.script(Json{{"path", kPrefs.toStdString()}, {"method", "GET"}, {"status", 200},
                      {"json", Json::parse(R"({"success":true,"data":{"office_id":32,"preferences":{}}})")}});
  // A new active office starts a second load while the first still waits for its answer.
  user.set(userWithOffices(32, {{31, "Harbor Office"}, {32, "Riverside Branch"}}));
  ASSERT_TRUE(waitUntil([&] { return !c.isLoading(); }));
  // Awaited before the checks, so the late reply for office 31 has arrived by then and had its
  // chance to overwrite the newer state.
  awaitSync(std::move(stale));
  EXPECT_EQ(c.savedPreferences()->officeId, 32);
  EXPECT_FALSE(c.savedPreferences()->voicemailToText);
  EXPECT_TRUE(c.savedPreferences()->voicemailShared.isEmpty());

  const auto before = backend.requestsTo(kPrefs).size();
  // Only the list of offices grows; the active one is still 32.
  user.set(userWithOffices(32, {{31, "Harbor Office"}, {32, "Riverside Branch"}, {33, "Dock"}}));
  test::settleEvents();
  EXPECT_EQ(backend.requestsTo(kPrefs).size(), before) << "the same office does not reload";
}

TEST_F(PreferencesPage, GreetingOfTenMebibytesIsSentAndOneByteMoreIsNot) {
  PreferencesController& c = open();
  // Exactly the limit, which must still be allowed, and an extension in capitals, which must be
  // accepted too.
  picker->answer = file("greeting.MP3", PreferencesService::kMaxGreetingBytes);
  awaitSync(c.pickGreeting());
  ASSERT_TRUE(c.savedPreferences()->voicemailGreeting);
  EXPECT_EQ(c.savedPreferences()->voicemailGreeting->filename, "greeting.MP3");
  EXPECT_FALSE(c.isGreetingBusy());

  // The first toggle starts the greeting and the second pauses it. The player reports both at
  // once, so no waiting is needed.
  c.toggleGreetingPlayback();
  ASSERT_EQ(player->played.size(), 1);
  EXPECT_TRUE(c.isGreetingPlaying());
  c.toggleGreetingPlayback();
  EXPECT_FALSE(c.isGreetingPlaying());

  // Forgets the upload so far, so that the empty list below speaks for the file that is too big
  // alone.
  backend.clearRequests();
  picker->answer = file("big.wav", PreferencesService::kMaxGreetingBytes + 1);
  awaitSync(c.pickGreeting());
  EXPECT_TRUE(backend.requests().empty());
  EXPECT_EQ(toastText(), "Couldn't save this setting | Audio file must be 10 MB or smaller");
  EXPECT_EQ(c.savedPreferences()->voicemailGreeting->filename, "greeting.MP3");

  // No answer means the user cancelled. Nothing may be sent, and the greeting saved before stays.
  picker->answer = std::nullopt;
  awaitSync(c.pickGreeting());
  EXPECT_TRUE(backend.requests().empty()) << "a cancelled choice sends nothing";

  awaitSync(c.removeGreeting());
  EXPECT_FALSE(c.savedPreferences()->voicemailGreeting);
}

TEST_F(PreferencesPage, FiftyColleaguesAtMost) {
  PreferencesController& c = open();
  QList<qint64> fifty;
  // Gives the ids 5001 to 5050, which fill the list to its limit.
  for (int i = 1; i <= 50; ++i) fifty << 5000 + i;
  awaitSync(c.saveDistributionLists(fifty));
  ASSERT_EQ(c.savedPreferences()->voicemailDistributionLists.size(), 50);

  DistributionSheet sheet(c, c.savedPreferences()->voicemailDistributionLists);
  // The colleagues are loaded after the sheet is built, so the test waits until the one it wants
  // to tick has a row.
  ASSERT_TRUE(waitUntil([&] { return sheet.findChild<QWidget*>("Colleague-9000") != nullptr; }));
  // This would be the 51st person: the selection must stay at 50 and a toast must say why. Its
  // message is empty, hence the bare separator at the end.
  sheet.toggle(9000);
  EXPECT_EQ(sheet.selected().size(), 50);
  EXPECT_EQ(toastText(), "You can add up to 50 people | ");
  // Unticking 5001 leaves 49, so 9000 now fits as the fiftieth and takes the last place.
  sheet.toggle(5001);
  sheet.toggle(9000);
  EXPECT_EQ(sheet.selected().size(), 50);
  EXPECT_EQ(sheet.selected().last(), 9000) << "ticked ones follow the saved ones";
  awaitSync(sheet.save());
  EXPECT_EQ(c.savedPreferences()->voicemailDistributionLists, sheet.selected());
}

// The colleagues come after the sheet is on screen, behind a loader: the sheet must grow to show them rather
// than keep the loader's height with a list scrolled inside one row.
TEST_F(PreferencesPage, TheDistributionSheetGrowsToTheColleaguesThatArrive) {
  PreferencesController& c = open();
  auto shown = showDistributionListSheet(c);
  DistributionSheet* sheet = nullptr;
  // The sheet is looked up again in each round, since both it and its rows may appear only after a
  // while.
  ASSERT_TRUE(waitUntil([&] {
    sheet = window.findChild<DistributionSheet*>();
    return sheet && sheet->findChildren<QWidget*>(QRegularExpression("^Colleague-")).size() >= 3;
  }));
  auto* scroll = sheet->findChild<QScrollArea*>();
  ASSERT_TRUE(scroll);
  const QList<QWidget*> rows = sheet->findChildren<QWidget*>(QRegularExpression("^Colleague-"));
  // Waits for the layout to settle with at least three full rows in view.
  ASSERT_TRUE(waitUntil([&] { return scroll->viewport()->height() >= 3 * rows.first()->height(); }))
      << "the list shows " << scroll->viewport()->height() << " px of rows " << rows.first()->height() << " px high";
  EXPECT_LE(sheet->height(), root->height()) << "and stays within the window";
  sheet->closeSheet();
}

TEST_F(PreferencesPage, SharedAddressesAreCheckedAndTenAtMost) {
  PreferencesController& c = open();
  SharedEmailSheet sheet(c, {});
  struct Typed {
    const char* text;
    const char* toast;  // empty when added
  };
  // The addresses go into one list in this order. The first must be trimmed and put in small
  // letters, which makes the second a duplicate. The next three lack a dot after the @, hold a
  // space, or have two @ signs. The last shows that a one-letter ending is enough.
  const Typed typed[] = {
      {"  Ann@Example.COM ", ""},
      {"ann@example.com", "That address is already in the list"},
      {"a@b", "Enter a valid email address"},
      {"a b@c.de", "Enter a valid email address"},
      {"a@b@c.de", "Enter a valid email address"},
      {"b@c.d", ""},
  };
  for (const Typed& t : typed) {
    // Removes the toast of the row before, so that a row which shows none is seen as such.
    Toast::clear();
    sheet.field()->setText(QString::fromUtf8(t.text));
    sheet.add();
    const QString shown = Toast::current() ? Toast::current()->title : QString();
    EXPECT_EQ(shown, QString::fromUtf8(t.toast)) << t.text;
    // The field is emptied only when the address was taken. After a refusal the text has to stay,
    // so that the user can correct it.
    EXPECT_EQ(sheet.field()->text().isEmpty(), *t.toast == 0) << t.text;
  }
  EXPECT_EQ(sheet.emails(), (QStringList{"ann@example.com", "b@c.d"}));
  // Two addresses are in the list already, so these eight bring it to ten.
  for (int i = 3; i <= 10; ++i) {
    sheet.field()->setText(QStringLiteral("p%1@x.io").arg(i));
    sheet.add();
  }
  sheet.field()->setText(QStringLiteral("eleven@x.io"));
  sheet.add();
  EXPECT_EQ(Toast::current()->title, "You can add up to 10 addresses");
  EXPECT_EQ(sheet.emails().size(), 10);
  // The refused address is still in the field. With one place free again, add() must take it
  // without it being typed a second time.
  sheet.removeAt(0);
  sheet.add();
  EXPECT_EQ(sheet.emails().last(), "eleven@x.io");

  awaitSync(sheet.save());
  EXPECT_EQ(c.savedPreferences()->voicemailShared, sheet.emails());
  // The flag picks people over addresses. One is written in the singular, and zero reads "Not set"
  // instead of a number.
  EXPECT_EQ(PreferencesScreen::countText(10, false), "10 addresses");
  EXPECT_EQ(PreferencesScreen::countText(1, true), "1 person");
  EXPECT_EQ(PreferencesScreen::countText(0, true), "Not set");
}

TEST_F(PreferencesPage, OfficeNoteOnlyWithTwoOffices) {
  struct Case {
    UserModel user;
    const char* note;  // empty: no note
  };
  // One office needs no note. With two, the active office is named without its outer spaces, or as
  // "this office" when its name is empty.
  const Case cases[] = {
      {userWithOffices(31, {{31, "Harbor Office"}}), ""},
      {userWithOffices(31, {{31, "  Harbor Office "}, {32, "Riverside"}}), "These settings apply to <b>Harbor Office</b>"},
      {userWithOffices(32, {{31, "Harbor Office"}, {32, ""}}), "These settings apply to <b>this office</b>"},
  };
  PreferencesController& c = open();
  for (const Case& k : cases) {
    // The first two cases keep office 31, so the wait may end at once; the third moves to office
    // 32 and loads anew.
    user.set(k.user);
    ASSERT_TRUE(waitUntil([&] { return !c.isLoading(); }));
    // show() overwrites the pointer, so the screen of the case before is deleted here. In the
    // first round it is null.
    delete screen;
    PreferencesScreen& page = show();
    auto* note = page.content()->findChild<QLabel*>("OfficeNoteText");
    // A missing label and an empty text compare as equal, which is how the case without a note is
    // written in the table.
    EXPECT_EQ(note ? note->text() : QString(), QString::fromUtf8(k.note));
  }
}

TEST_F(PreferencesPage, AFailedLoadLeavesFilesAndTheChosenFolderIsWritten) {
  // Scripted before open(), whose first load has to run into it. The files module must remain,
  // since it is the one left when the backend's settings fail.
  backend.script({{"path", "/api/organization/7/preferences/visible-settings"}, {"status", 500},
                  {"json", {{"success", false}, {"message", "Settings unavailable"}}}});
  PreferencesController& c = open();
  EXPECT_EQ(c.modules(), QStringList{"files"});
  EXPECT_EQ(c.errorText(), "Settings unavailable");
  PreferencesScreen& page = show();
  EXPECT_TRUE(page.content()->findChild<QWidget*>("PreferencesError"));

  const QString chosen = test::testRoot() + QStringLiteral("/saves");
  QDir().mkpath(chosen);
  chooser->answer = chosen;
  awaitSync(folder->pickFolder());
  // Read straight from the store, so this proves that the choice was written and not only shown.
  EXPECT_EQ(store->read(QString::fromLatin1(SaveFolderService::kPathKey)), std::optional<Json>(chosen.toStdString()));
  auto* path = page.content()->findChild<QLabel*>("SaveFolderPath");
  // The label is found afresh in each round, because the page may replace it when the folder
  // changes.
  ASSERT_TRUE(waitUntil([&] {
    path = page.content()->findChild<QLabel*>("SaveFolderPath");
    return path && path->text() == folder->displayPath();
  }));
  EXPECT_TRUE(page.content()->findChild<QWidget*>("UseDefaultSaveFolder"));
  // The folder's name stands level with the card's title, on its line.
  auto* title = page.content()->findChild<QLabel*>("SaveFolderTitle");
  auto* name = page.content()->findChild<QWidget*>("SaveFolderName");
  ASSERT_TRUE(title && name);
  test::settleEvents();
  // The two widgets may have different parents, so both centres are converted to the page's
  // coordinates before comparing. Two pixels of difference are allowed.
  EXPECT_NEAR(name->mapTo(page.content(), name->rect().center()).y(),
              title->mapTo(page.content(), title->rect().center()).y(), 2);

  // The failing reply was used up by the first load, so this one gets the normal answers.
  awaitSync(c.load());
  EXPECT_EQ(c.modules(), (QStringList{"voicemail", "audio", "files"})) << "Retry loads again";
}

// Looks through the top-level windows for a visible file dialog and gives null when there is none.
// Hidden dialogs that still exist do not count.
QFileDialog* fileDialogShown() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) return dialog;
  return nullptr;
}

// Sets `answer` to what `pick` came back with and ends `loop`.
QCoro::Task<> answerInto(QCoro::Task<std::optional<QString>> pick, std::optional<std::optional<QString>>* answer,
                         QEventLoop* loop) {
  *answer = co_await std::move(pick);
  // The answer is stored before the loop is told to end, so the code after exec() finds it in
  // place.
  loop->quit();
}

// Opens a program's own file dialog with `open`, has the user choose `path` in it (none: Cancel) as a click
// does, from inside the event loop, and returns what the picker answered; none when it never answered.
std::optional<std::optional<QString>> chooseIn(QCoro::Task<std::optional<QString>> pick,
                                               const std::optional<QString>& path) {
  // Two levels of empty: the outer one means that the picker never answered, the inner one that it
  // answered with a cancel.
  std::optional<std::optional<QString>> answer;
  QEventLoop loop;
  // Fires once events are being handled, by which time the dialog should be open. If there is
  // none, it does nothing and the five second timer ends the wait.
  QTimer::singleShot(0, &loop, [&] {
    QFileDialog* dialog = fileDialogShown();
    if (!dialog) return;
    if (path) dialog->selectFile(*path);
    // QFileDialog keeps accept() protected, but it is public in QDialog. The call through the base
    // still reaches the file dialog's own version, which checks the selection.
    path ? static_cast<QDialog*>(dialog)->accept() : dialog->reject();
  });
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  auto running = answerInto(std::move(pick), &answer, &loop);
  // If the picker has answered already, quit() came before the loop ran and had no effect.
  // Entering the loop would then only wait for the timer.
  if (!answer) loop.exec();
  return answer;
}

// The program's own dialogs: what the user accepts is what the page gets, once the dialog has closed.
TEST_F(PreferencesPage, TheChoiceOutlivesItsFileDialog) {
  // The file has to exist before it can be chosen. The space in its name must come through
  // unchanged.
  const QString greeting = file("chosen greeting.wav", 10);
  GreetingFilePicker greetings;
  EXPECT_EQ(chooseIn(greetings.pickAudioFile(), greeting), std::optional<std::optional<QString>>(greeting));
  EXPECT_EQ(chooseIn(greetings.pickAudioFile(), std::nullopt), std::make_optional(std::optional<QString>()))
      << "a cancel is answered too";

  const QString folder = test::testRoot() + QStringLiteral("/chosen folder");
  QDir().mkpath(folder);
  FolderChooser folders;
  EXPECT_EQ(chooseIn(folders.chooseFolder(QStringLiteral("Save files to"), test::testRoot()), folder),
            std::optional<std::optional<QString>>(folder));
  // Lets closing dialogs finish, so that the check after it finds only one that was really left
  // open.
  test::settleEvents();
  EXPECT_FALSE(fileDialogShown());
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

// The real pickers start in the user's home (or the folder asked for), not in the program's folder.
TEST(PreferencesPickers, FileDialogsStartInTheHomeFolder) {
  // Waits for a visible file dialog and returns null if none appears in time; the caller asserts
  // on that.
  const auto openDialog = [] {
    QFileDialog* found = nullptr;
    test::waitUntil([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) found = d;
      return found != nullptr;
    });
    return found;
  };
  // `start` opens the picker and throws its answer away, so that both kinds of picker fit one
  // type. `folder` is where the dialog must begin.
  struct Case {
    const char* picker;
    std::function<QCoro::Task<>()> start;
    QString folder;
  };
  const QString elsewhere = test::testRoot();
  GreetingFilePicker greetings;
  FolderChooser folders;
  // Each lambda is a coroutine that reaches its captures through the lambda object, so the array
  // has to live until the task has been awaited. An empty start folder must lead to the home
  // folder, a given one to itself.
  const Case cases[] = {
      {"greeting", [&]() -> QCoro::Task<> { co_await greetings.pickAudioFile(); }, QDir::homePath()},
      {"save folder, none yet", [&]() -> QCoro::Task<> { co_await folders.chooseFolder(QStringLiteral("Folder"), QString()); },
       QDir::homePath()},
      {"save folder", [&]() -> QCoro::Task<> { co_await folders.chooseFolder(QStringLiteral("Folder"), elsewhere); }, elsewhere},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picker);
    QCoro::Task<> running = c.start();
    QFileDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    // Canonical paths are compared, so a symbolic link on the way to the folder makes no
    // difference.
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(c.folder).canonicalPath());
    // Cancels the dialog so that the picker's task can finish. A dialog left open would also be
    // found by the next case.
    dialog->reject();
    awaitSync(std::move(running));
  }
}

}  // namespace
}  // namespace tolvane
