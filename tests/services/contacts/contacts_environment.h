#pragma once

// The contact directory against a fresh backend double: Avery (organisation 7) and Blake (organisation 8)
// signed in, Avery active, a directory service of the test's own, and the control call that puts contacts
// on the double.

#include "data_sources/api_datasource.h"
#include "doubles/backend/backend_double.h"
#include "services/authentication_service.h"
#include "services/contacts/contacts_service.h"
#include "services/messaging/messaging_environment.h"

#include <gtest/gtest.h>

namespace tolvane::test {

inline const UserModel kContactsAvery = messagingAccount(101, 7, "tok-avery-1", kEveryRead);
inline const UserModel kContactsBlake = messagingAccount(202, 8, "tok-blake-1", kEveryRead);

inline Json contactJson(qint64 id, const char* name, const char* number, qint64 org = 7) {
  return {{"id", id}, {"organization_id", org}, {"name", name}, {"phone_number", number}, {"email", ""}};
}

class ContactsBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    Registry::instance().put<ApiDatasource>(new ApiDatasource(backend.config()), {}, RegistryScope::Process);
    Registry::instance().put<ContactsService>(new ContactsService, {}, RegistryScope::Process);
    env.signIn({kContactsAvery, kContactsBlake});
  }
  void TearDown() override {
    Registry::instance().remove<ContactsService>();
    Registry::instance().remove<ApiDatasource>();
  }

  // What an account switch does: the sessions' active account and the signed-in user.
  void activate(const UserModel& account) {
    awaitSync(env.sessions->setActiveUser(account.id));
    if (auto* auth = Registry::instance().find<AuthService>()) auth->user.set(env.sessions->activeUser());
  }

  ContactsService& directory() { return ContactsService::instance(); }
  static QString contactsPath(qint64 org = 7) { return QStringLiteral("/api/organization/%1/contact").arg(org); }

  void putContacts(qint64 org, const Json& contacts, int perPage = 1000, bool meta = true) {
    backend.control("POST", QStringLiteral("/messaging/contacts"),
                    {{"org", org}, {"contacts", contacts}, {"per_page", perPage}, {"meta", meta}});
  }
  void putDemo(qint64 org, int count, int perPage) {
    backend.control("POST", QStringLiteral("/messaging/contacts"),
                    {{"org", org}, {"demo", count}, {"per_page", perPage}});
  }
  // The page numbers asked for, in order.
  QList<int> pagesAsked(qint64 org = 7) {
    QList<int> pages;
    for (const Json& request : backend.requestsTo(contactsPath(org)))
      pages.append(QString::fromStdString(request["query"]["page"][0].get<std::string>()).toInt());
    return pages;
  }

  // Declared first: outlives everything whose timers run on it.
  std::unique_ptr<ScopedVirtualClock> virtualClock;
  BackendDouble backend;
  MessagingEnvironment env;
};

}  // namespace tolvane::test
