/*
 * Provides in-memory accounts, billing, sign-out and navigation for tests that use the REST
 * client. ApiFakes registers the four under their interface types for its own lifetime and
 * installs the listener that turns request outcomes into page moves. Signing an account out edits
 * the accounts fake, so later token lookups see the change. Tests set the public fields beforehand
 * and read the recorded calls afterwards.
 */
#pragma once

// Recording stand-ins for the services behind the REST client's seams (api_hooks.h).

#include "core/registry.h"
#include "data_sources/api_hooks.h"
#include "presentation/navigation/api_outcome_navigation.h"
#include "support/seam_stand_ins.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace tolvane::test {

struct FakeAccounts : test::StandInAccountAccess {
  std::vector<std::pair<qint64, QString>> sessions;  // in session order
  std::optional<qint64> active;
  QString legacy;
  std::optional<qint64> organization;  // the active account's, as the screens see it
  std::map<qint64, qint64> organizations;  // account id -> its organisation, when a test tells them apart

  std::optional<qint64> activeAccountId() const override { return active; }
  // An empty active compares unequal to any id, so no active account gives an empty token, as does
  // an active id without a session.
  QString activeAccountToken() const override {
    for (const auto& [id, token] : sessions)
      if (active == id) return token;
    return {};
  }
  QCoro::Task<QString> legacyApiToken() override { co_return legacy; }
  QString tokenForOrganization(qint64 org) const override {
    if (organizations.empty()) return StandInAccountAccess::tokenForOrganization(org);
    auto belongs = [&](qint64 id) {
      const auto it = organizations.find(id);
      return it != organizations.end() && it->second == org;
    };
    if (active && belongs(*active)) return activeAccountToken();
    for (const auto& [id, token] : sessions)
      if (belongs(id)) return token;
    return {};
  }
  std::optional<qint64> accountIdForToken(const QString& token) const override {
    for (const auto& [id, t] : sessions)
      if (t == token) return id;
    return std::nullopt;
  }
  bool hasSessions() const override { return !sessions.empty(); }
  bool needsAccountChoice() const override { return !sessions.empty() && !active; }
  std::optional<qint64> activeOrganizationId() const override { return organization; }
};

struct FakeBilling : ApiBillingSuspensionSink {
  std::vector<std::pair<Json, qint64>> held;
  // The object check must come first because value() throws on other JSON types. A missing key
  // reads as null and matches neither test, and the flag has to be a real boolean: the text "true"
  // does not count.
  bool holdSuspension(const Json* body, qint64 accountId) override {
    if (!body || !body->is_object()) return false;
    const bool flagged = body->value("billing_suspended", Json()) == Json(true) ||
                         body->value("code", Json()) == Json("BILLING_SUSPENDED");
    if (flagged) held.emplace_back(*body, accountId);
    return flagged;
  }
};

struct FakeSignOut : test::StandInSignOut {
  explicit FakeSignOut(FakeAccounts* a) : accounts(a) {}
  FakeAccounts* accounts;
  std::vector<qint64> signedOut;
  bool suppressed = false;
  // Nothing here suspends, so the sessions are already changed when the call returns. Clearing
  // active while other sessions remain makes needsAccountChoice() true.
  QCoro::Task<> logoutAccountLocally(qint64 accountId) override {
    signedOut.push_back(accountId);
    std::erase_if(accounts->sessions, [&](const auto& s) { return s.first == accountId; });
    if (accounts->active == accountId) accounts->active.reset();
    co_return;
  }
  bool unauthorizedRedirectSuppressed() const override { return suppressed; }
};

struct FakeNavigation : ApiNavigation {
  QString route = QStringLiteral("/nav");
  std::vector<QString> opened;
  std::vector<std::function<void()>> frames;
  QString currentRoute() const override { return route; }
  // Updating route as well as recording the call lets a later currentRoute() see the move.
  void offAllTo(const QString& r) override {
    opened.push_back(r);
    route = r;
  }
  void afterNextFrame(std::function<void()> fn) override { frames.push_back(std::move(fn)); }
  void drawFrame() {
    // The queue is emptied before the callbacks run, so one that calls afterNextFrame() again is
    // kept for the next drawFrame() and does not grow the vector being looped over.
    auto pending = std::exchange(frames, {});
    for (auto& fn : pending) fn();
  }
};

// Registers a full set of fakes for one test and removes them again.
struct ApiFakes {
  FakeAccounts* accounts = new FakeAccounts;
  FakeBilling* billing = new FakeBilling;
  // Members are initialised in declaration order, so accounts has to stay above this line for the
  // pointer to be set.
  FakeSignOut* signOut = new FakeSignOut(accounts);
  FakeNavigation* navigation = new FakeNavigation;

  ApiFakes() {
    Registry& r = Registry::instance();
    r.put<ApiAccountAccess>(accounts, {}, RegistryScope::Process);
    r.put<ApiBillingSuspensionSink>(billing, {}, RegistryScope::Process);
    r.put<ApiSignOut>(signOut, {}, RegistryScope::Process);
    r.put<ApiNavigation>(navigation, {}, RegistryScope::Process);
    // The REST client reports what a refusal did; the presentation's listener moves the (fake) page stack.
    installApiOutcomeNavigation();
  }
  ~ApiFakes() {
    Registry& r = Registry::instance();
    r.remove<ApiNavigation>();
    r.remove<ApiSignOut>();
    r.remove<ApiBillingSuspensionSink>();
    r.remove<ApiAccountAccess>();
  }
};

}  // namespace tolvane::test
