// Events per second through one real realtime line: the double's Socket.IO server emits 10,000
// "transcription.delta" events on an authenticated connection and the SocketManager hands each to a listener.
#include "core/registry.h"
#include "doubles/backend/backend_double.h"
#include "services/socket_event_ports.h"
#include "services/socket_manager.h"
#include "support/test_environment.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace tolvane {
namespace {

// Measures event delivery from a server double to a counting listener, with one fixed session,
// user 101, as the account the manager connects. The session source goes into the registry before
// the manager is built and synced, and timing starts only once that user's line is authenticated.
// Each iteration then asks the double for one burst and waits until the listener has counted it.
struct OneSession : SocketSessionSource {
  UserModel user = UserModel::fromJson({{"id", 101}, {"token", "tok-avery-1"}, {"agent_state", "online"}});
  std::vector<UserModel> sessionUsers() const override { return {user}; }
  std::optional<UserModel> sessionUser(qint64 id) const override {
    return id == user.id ? std::optional(user) : std::nullopt;
  }
  std::optional<qint64> activeUserId() const override { return user.id; }
};

void BM_DispatchThroughOneLine(benchmark::State& state) {
  constexpr int kEvents = 10'000;
  test::BackendDouble backend;
  if (!backend.ok()) {
    state.SkipWithError(backend.error().toStdString().c_str());
    return;
  }
  Registry::instance().put<SocketSessionSource>(new OneSession, {}, RegistryScope::Process);
  SocketManager manager(backend.config());
  qint64 received = 0;
  manager.addTranscriptionListener(&received, [&](qint64, const QString&, const Json&) { ++received; });
  manager.syncWithAccountSessions();
  if (!test::waitUntil([&] { return manager.isAuthenticated(101); }, 15'000)) {
    state.SkipWithError("the line did not authenticate");
    return;
  }
  const Json payload = {{"call_uid", "c-1"}, {"speaker", "caller"}, {"text", "a short piece of what was said"}};
  for (auto _ : state) {
    // The counter runs on across iterations, so the target is relative: 10,000 in the first,
    // 20,000 in the second.
    const qint64 target = received + kEvents;
    backend.control("POST", QStringLiteral("/socket/emit"),
                    {{"user_id", 101}, {"event", "transcription.delta"}, {"data", payload}, {"count", kEvents}});
    test::waitUntil([&] { return received >= target; }, 120'000);
  }
  // Items are the events the listener counted, not iterations times kEvents.
  state.SetItemsProcessed(received);
  Registry::instance().remove<SocketSessionSource>();
}
// Wall-clock time is used because CPU time would leave out the waiting between request and last
// event.
BENCHMARK(BM_DispatchThroughOneLine)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvane
