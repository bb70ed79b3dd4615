/*
 * Walks the preferences page through its states and calls stop to draw them, with canned data
 * registered as the preferences service before the page opens. The canned builders describe one
 * consistent office: the saved list ids belong to canned colleagues, and the tour taps rows named
 * after canned setting keys. Failure comes from a flag on the same service, raised for the last
 * state and followed by a second load. At the end the page is left first and the service removed
 * afterwards.
 */
#include "preferences/preferences_tour.h"

#include "presentation/navigation/navigator.h"
#include "core/registry.h"
#include "presentation/navigation/routes.h"
#include "presentation/screens/preferences/preferences_controller.h"
#include "presentation/screens/preferences/preferences_sheets.h"
#include "services/authentication_service.h"
#include "services/preferences_service.h"
#include "services/save_folder_service.h"
#include "visible_child.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

#include <stdexcept>

namespace tolvane::test {
namespace {

// An office whose voicemail is set up, as the backend describes it. Built outside the coroutines below:
// g++ 12 mishandles braced temporaries inside a coroutine body.
VisibleSettings cannedVisibleSettings() {
  VisibleSettings visible;
  visible.device = QString::fromLatin1(PreferencesService::preferencesDevice);
  visible.modules = {QStringLiteral("general"), QStringLiteral("voicemail"), QStringLiteral("audio"),
                     QStringLiteral("labs")};
  // The columns are passed to VisibleSetting in this order, and being all strings, swapped ones
  // would still compile. The tour depends on the third: it taps controls named "Row-" plus such a
  // key, as in Row-voicemail_shared.
  const char* rows[][4] = {{"general", "Shortcuts", "general_hotkeys", "Keyboard shortcuts"},
                           {"voicemail", "Greeting", "voicemail_greeting", "Voicemail greeting"},
                           {"voicemail", "Transcription", "voicemail_to_text", "Voicemail to text"},
                           {"voicemail", "Delivery", "voicemail_distribution_lists", "Distribution lists"},
                           {"voicemail", "Delivery", "voicemail_shared", "Shared voicemail"},
                           {"audio", "Devices", "audio_microphone_device", "Microphone"},
                           {"audio", "Devices", "audio_speaker_device", "Speaker"},
                           {"labs", "Experiments", "labs_new_dialer", "New dialer"}};
  for (const auto& row : rows)
    visible.settings << VisibleSetting{QString::fromLatin1(row[0]), QString::fromLatin1(row[1]),
                                       QString::fromLatin1(row[2]), QString::fromLatin1(row[3])};
  return visible;
}

SavedPreferences cannedPreferences() {
  SavedPreferences saved;
  saved.officeId = 31;
  saved.voicemailGreeting = VoicemailGreeting{QStringLiteral("Harbor Office after-hours greeting.mp3"), 23.4,
                                              QStringLiteral("/media/greetings/harbor-after-hours.mp3")};
  saved.voicemailToText = true;
  // These are the ids cannedColleagues gives its first and third entries, so both saved lists
  // point at colleagues that exist.
  saved.voicemailDistributionLists = {1002, 1004};
  saved.voicemailShared = {QStringLiteral("frontdesk@northwind.example"), QStringLiteral("ann.lee@example.com")};
  return saved;
}

QList<VoicemailColleague> cannedColleagues() {
  const char* people[][3] = {{"Jordan Reyes", "jordan@northwind.example", "1002"},
                             {"Morgan Patel", "morgan@northwind.example", "1003"},
                             {"Riley Chen", "riley@northwind.example", "1004"},
                             {"Sam Okafor", "", "1005"},
                             {"", "quinn@northwind.example", ""},
                             {"Taylor Brooks-Fairweather of the Riverside Branch", "taylor@northwind.example", "1007"}};
  QList<VoicemailColleague> colleagues;
  // The size is read before the append, so the ids run from 1002 to 1007 in table order. Inserting
  // a row shifts the ids after it, and with them the colleagues that the saved 1002 and 1004 refer
  // to.
  for (const auto& person : people)
    colleagues << VoicemailColleague{1002 + colleagues.size(), QString::fromUtf8(person[0]),
                                     QString::fromUtf8(person[1]), QString::fromUtf8(person[2])};
  return colleagues;
}

// The backend's answers for that office; the reads fail while `failing` is set.
class CannedPreferences : public PreferencesService {
 public:
  bool failing = false;

  QCoro::Task<VisibleSettings> fetchVisibleSettings() override {
    // Thrown inside the coroutine body, the exception is kept in the returned task and reaches the
    // caller when it awaits the result.
    failIfAsked();
    co_return cannedVisibleSettings();
  }
  QCoro::Task<SavedPreferences> fetchPreferences() override {
    failIfAsked();
    co_return cannedPreferences();
  }
  QCoro::Task<QList<VoicemailColleague>> fetchDistributionCandidates() override {
    failIfAsked();
    co_return cannedColleagues();
  }

 private:
  void failIfAsked() const {
    if (failing) throw std::runtime_error("the backend cannot be reached");
  }
};

// Taps the page's control named `name`.
void tap(QWidget* window, const char* name, const std::function<void()>& settle) {
  // When the control is not found the click is skipped but settle still runs, so the tour goes on
  // and the next stop draws whatever is there.
  if (auto* control = visible<QWidget>(window, QString::fromLatin1(name)))
    QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
  settle();
}

// Dismisses the sheet on top as Escape does, on the barrier above the page.
void dismiss(QWidget* window, const std::function<void()>& settle) {
  if (QWidget* barrier = window->childAt(window->width() / 2, 4)) QTest::keyClick(barrier, Qt::Key_Escape);
  settle();
}

}  // namespace

void tourPreferences(const std::function<void()>& settle, const std::function<void(const char* name)>& stop) {
  auto* nav = Navigator::main();
  // Returns before the registry is touched, so in this case no state is drawn and nothing needs
  // undoing.
  if (!nav || !AuthService::instance().user()) return;
  Registry& registry = Registry::instance();
  auto* canned = new CannedPreferences;
  // Has to come before the push, so that the page's first load already finds the canned answers.
  registry.put<PreferencesService>(canned, {}, RegistryScope::Process);

  nav->push(routePath(Routes::preferences));
  settle();
  // If either lookup gives null the stops are skipped, but the page is still left and the service
  // removed below.
  auto* controller = registry.find<PreferencesController>();
  QWidget* page = nav->currentPage();
  if (controller && page) {
    QWidget* window = page->window();
    stop("preferences");

    tap(window, "Row-voicemail_distribution_lists", settle);
    stop("preferences_distribution_list");
    dismiss(window, settle);

    tap(window, "Row-voicemail_shared", settle);
    if (auto* sheet = visible<SharedEmailSheet>(window)) sheet->field()->setText(QStringLiteral("billing@northwind"));
    stop("preferences_shared_email");
    dismiss(window, settle);

    tap(window, "Greeting-remove", settle);
    stop("preferences_remove_greeting");
    tap(window, "RemoveGreetingCancel", settle);

    // A folder the user picked, as the save-folder service publishes it.
    SaveFolderService& folder = SaveFolderService::instance();
    // The folder service is a singleton that outlives the tour, so its three values are copied
    // here and put back after the drawing. Otherwise later code in the process would see the
    // made-up folder.
    const auto customPath = folder.customPath();
    const QString displayPath = folder.displayPath();
    const QString displayName = folder.displayName();
    const QString picked = QStringLiteral("/home/ann/Documents/Northwind Traders/Voicemail and fax archive");
    folder.customPath.set(picked);
    folder.displayPath.set(picked);
    folder.displayName.set(QStringLiteral("Voicemail and fax archive"));
    controller->selectModule(QString::fromLatin1(PreferencesController::kFilesModule));
    settle();
    stop("preferences_files");
    folder.customPath.set(customPath);
    folder.displayPath.set(displayPath);
    folder.displayName.set(displayName);

    // The earlier states needed a load that succeeded, so the flag goes up this late and load runs
    // again to meet it.
    canned->failing = true;
    controller->load();
    settle();
    stop("preferences_error");
  }
  // The page is left while the canned service is still registered, so closing it does not meet a
  // registry without one.
  nav->back();
  settle();
  registry.remove<PreferencesService>();
}

}  // namespace tolvane::test
