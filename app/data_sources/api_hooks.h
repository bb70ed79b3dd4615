#pragma once

// The REST client's seams to the services around it. Each is looked up in the Registry when a request
// needs it, so the services that serve them (account sessions, billing suspension, sign-out, navigation)
// can register in any order; while one is not registered the client behaves as if there were no signed-in
// account, no suspension to hold, nobody to sign out and no page to change.

#include "models/base_response_model.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace tolvane {

// The signed-in accounts, as the REST client reads them.
class ApiAccountAccess {
 public:
  virtual ~ApiAccountAccess() = default;
  virtual std::optional<qint64> activeAccountId() const = 0;
  // The active account's API token; empty when no account is active or its token is empty.
  virtual QString activeAccountToken() const = 0;
  // The token an older single-account install kept; a failure to read it counts as no token.
  virtual QCoro::Task<QString> legacyApiToken() = 0;
  // The token of a signed-in account of `organizationId`: the active account's when it belongs there, else
  // the first such session's; empty when none is signed in.
  virtual QString tokenForOrganization(qint64 organizationId) const = 0;
  // The first signed-in account, in session order, whose API token equals `token`.
  virtual std::optional<qint64> accountIdForToken(const QString& token) const = 0;
  virtual bool hasSessions() const = 0;
  // Sessions exist but none is active.
  virtual bool needsAccountChoice() const = 0;
  // The organisation of the signed-in user in the interface; absent without one.
  virtual std::optional<qint64> activeOrganizationId() const = 0;
};

// Holds a billing suspension recognised in a refused reply.
class ApiBillingSuspensionSink {
 public:
  virtual ~ApiBillingSuspensionSink() = default;
  // Recognises a suspension in `body` (nullptr without a reply) for `accountId`; when there is one, holds it
  // as the current suspension and returns true.
  virtual bool holdSuspension(const Json* body, qint64 accountId) = 0;
};

// Signs out an account whose token the backend refused.
class ApiSignOut {
 public:
  virtual ~ApiSignOut() = default;
  // Local sign-out without telling the backend; a missing account or one already signing out is ignored.
  virtual QCoro::Task<> logoutAccountLocally(qint64 accountId) = 0;
  // Set while a screen signs out at the user's request and opens its own next page.
  virtual bool unauthorizedRedirectSuppressed() const = 0;
  // After the redirect away from the pages of the signed-out active account.
  virtual void leftSignedOutAccount() = 0;
};

// The few navigation steps the REST client takes after a refusal.
class ApiNavigation {
 public:
  virtual ~ApiNavigation() = default;
  virtual QString currentRoute() const = 0;
  // Clears the navigation stack and opens `route`.
  virtual void offAllTo(const QString& route) = 0;
  virtual void afterNextFrame(std::function<void()> fn) = 0;
};

// The main window's page stack, set by the presentation while that window exists (nullptr otherwise). The
// REST client only says where a refusal leaves the user; the page stack is the one that moves.
void setMainApiNavigation(ApiNavigation* navigation);

// The navigation the REST client redirects through: a registered ApiNavigation (tests), else the main
// window's page stack; nullptr while neither exists. Whoever must act in step with the client's redirects
// (after the same drawn frame) schedules through this too.
ApiNavigation* apiNavigation();

}  // namespace tolvane
