// A 5,000-contact directory: reading it back from the local store (what every start does), storing it after
// one contact changes, and the name lookup the dialer makes on every keystroke, beside a linear scan over the
// directory with the same number matching (what the lookup would cost without its index).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include "cache/cache_datasource.h"
#include "cache/memory_secure_backend.h"
#include "core/registry.h"
#include "models/contact_phone_utils.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/contacts/contacts_service.h"

using namespace tolvane;

namespace {

constexpr qint64 kOrganization = 42;
constexpr int kContacts = 5000;
// Typed digit by digit in the dialer; the full number is the directory's last contact.
const QString kTyped = QStringLiteral("+15550004999");

QString numberOf(int i) { return QStringLiteral("+1555%1").arg(i, 7, 10, QLatin1Char('0')); }

Json storedDirectory() {
  Json contacts = Json::array();
  for (int i = 0; i < kContacts; ++i) {
    contacts.push_back(Json{{"id", i + 1},
                            {"name", "Contact number " + std::to_string(i)},
                            {"phone_number", numberOf(i).toStdString()},
                            {"organization_id", kOrganization},
                            {"user_id", 7},
                            {"did_id", 3},
                            {"email", "contact" + std::to_string(i) + "@example.com"}});
  }
  return Json{{"orgs", {{std::to_string(kOrganization), contacts}}}};
}

// The program's services around one signed-in user of the organisation, over a store in a temporary folder.
struct Directory {
  QTemporaryDir folder;
  Directory() {
    Registry& r = Registry::instance();
    r.put<CacheDatasource>(
        new CacheDatasource(folder.filePath(QStringLiteral("store.json")),
                            std::make_unique<test::MemorySecureBackend>(std::make_shared<test::MemorySecrets>())),
        {}, RegistryScope::Process);
    auto* sessions = new AccountSessionService();
    r.put<AccountSessionService>(sessions, {}, RegistryScope::Process);
    auto* auth = new AuthService(nullptr, nullptr, sessions);
    r.put<AuthService>(auth, {}, RegistryScope::Process);
    UserModel user;
    user.id = 7;
    user.organizationId = kOrganization;
    user.name = QStringLiteral("Avery");
    auth->user.set(user);
    r.put<ContactsService>(new ContactsService, {}, RegistryScope::Process);
    CacheDatasource::instance().write(QString::fromLatin1(ContactsService::kStoreKey), storedDirectory());
  }
  ~Directory() {
    Registry& r = Registry::instance();
    r.remove<ContactsService>();
    r.remove<AuthService>();
    r.remove<AccountSessionService>();
    r.remove<CacheDatasource>();
  }
  static void hydrate() {
    ContactsService::instance().invalidateMemoryCache();
    [[maybe_unused]] auto done = ContactsService::instance().hydrateFromStorage(kOrganization);
  }
};

void BM_HydrateFromStore(benchmark::State& state) {
  Directory directory;
  for (auto _ : state) {
    Directory::hydrate();
    benchmark::DoNotOptimize(ContactsService::instance().directory().size());
  }
  state.SetItemsProcessed(state.iterations() * kContacts);
}
BENCHMARK(BM_HydrateFromStore)->Unit(benchmark::kMillisecond);

// One contact renamed: the whole directory is written to the store in one piece.
void BM_StoreAfterOneChange(benchmark::State& state) {
  Directory directory;
  Directory::hydrate();
  ContactModel changed = ContactsService::instance().directory().first();
  int n = 0;
  for (auto _ : state) {
    changed.name = QStringLiteral("Renamed %1").arg(++n);
    ContactsService::instance().upsertInDirectory(changed);
  }
}
BENCHMARK(BM_StoreAfterOneChange)->Unit(benchmark::kMillisecond);

// Every prefix of the typed number, as each keystroke asks for a name.
void BM_NamePerKeystrokeIndexed(benchmark::State& state) {
  Directory directory;
  Directory::hydrate();
  const ContactsService& service = ContactsService::instance();
  service.cachedDisplayName(kTyped);  // the index is built once per directory change, not per keystroke
  qsizetype named = 0;
  for (auto _ : state) {
    for (qsizetype n = 1; n <= kTyped.size(); ++n) named += service.cachedDisplayName(kTyped.left(n)) ? 1 : 0;
    benchmark::DoNotOptimize(named);
  }
  state.SetItemsProcessed(state.iterations() * kTyped.size());  // items: keystrokes
}
BENCHMARK(BM_NamePerKeystrokeIndexed)->Unit(benchmark::kMicrosecond);

void BM_NamePerKeystrokeLinearScan(benchmark::State& state) {
  Directory directory;
  Directory::hydrate();
  const QList<ContactModel>& contacts = ContactsService::instance().directory();
  qsizetype named = 0;
  for (auto _ : state) {
    for (qsizetype n = 1; n <= kTyped.size(); ++n) {
      const QString typed = kTyped.left(n);
      for (const ContactModel& contact : contacts) {
        if (phoneNumberMatches(contact.phoneNumber, typed)) {
          ++named;
          break;
        }
      }
    }
    benchmark::DoNotOptimize(named);
  }
  state.SetItemsProcessed(state.iterations() * kTyped.size());  // items: keystrokes
}
BENCHMARK(BM_NamePerKeystrokeLinearScan)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
