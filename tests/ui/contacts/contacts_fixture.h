#pragma once

// The contacts list controller against the backend double: Avery (organisation 7) signed in with her own
// number, a call queue's and the organisation's, and the rights to create and update contacts and to send
// texts; the toasts recorded; the row actions recorded instead of dialling or navigating.

#include "models/role_permissions.h"
#include "presentation/screens/contacts/contacts_controller.h"
#include "services/contacts/contacts_environment.h"
#include "support/seam_stand_ins.h"
#include "support/test_environment.h"

namespace tolvane::test {

struct RecordingContactToasts : StandInToasts {
  QStringList errors;
  QStringList successes;
  void error(const QString& title, const QString&) override { errors << title; }
  void success(const QString& title, const QString&) override { successes << title; }
};

inline UserModel contactsUser(const QStringList& permissions, bool withLines = true) {
  Json role = {{"id", 1}, {"name", "Agent"}, {"permissions", Json::array()}};
  for (const QString& p : permissions) role["permissions"].push_back(p.toStdString());
  Json user = {{"id", 101}, {"organization_id", 7}, {"token", "tok-avery-1"}, {"role", role}, {"name", "Avery Stone"}};
  if (withLines) {
    user["dids"] = Json::array({{{"id", 11}, {"number", "+15125550011"}}});
    user["call_queues"] = Json::array({{{"id", 3}, {"name", "Sales"}, {"dids", {{{"id", 21}, {"number", "+15125550021"}}}}}});
    user["organization"] = {{"id", 7}, {"organizationDids", {{{"id", 31}, {"number", "+15125550031"}}}}};
  }
  return UserModel::fromJson(user);
}

inline const QStringList kContactRights = {QStringLiteral("contact.read"), QStringLiteral("contact.create"),
                                           QStringLiteral("contact.update"), QStringLiteral("sms.send")};

class ContactsListTest : public ContactsBackendTest {
 protected:
  void SetUp() override {
    ContactsBackendTest::SetUp();
    toasts = new RecordingContactToasts;
    Registry::instance().put<ToastPresenter>(toasts, {}, RegistryScope::Process);
    signInAs(contactsUser(kContactRights));
    setActiveUserProvider([this] { return user.value(); });
  }
  void TearDown() override {
    // A page or a save still on the wire ends before its controller goes.
    waitUntil([] { return ApiDatasource::instance().requestsInFlight() == 0; });
    settleEvents();
    controller.reset();
    settleEvents();
    setActiveUserProvider(nullptr);
    Registry::instance().remove<ToastPresenter>();
    ContactsBackendTest::TearDown();
  }

  void signInAs(const UserModel& account) {
    env.signIn({account});
    user.set(account);
    if (auto* auth = Registry::instance().find<AuthService>()) auth->user.set(account);
  }

  ContactsController& make() {
    ContactsPorts ports;
    ports.dial = [this](const ContactModel& c) { actions << QStringLiteral("dial ") + c.phoneNumber; };
    ports.open = [this](const ContactModel& c, bool composer) {
      actions << (composer ? QStringLiteral("text ") : QStringLiteral("open ")) + c.name;
    };
    ports.afterCreate = [this] { actions << QStringLiteral("recent contacts"); };
    controller = std::make_unique<ContactsController>(user, ports);
    return *controller;
  }

  // Page 1 asked for and shown.
  void loadFirstPage() {
    auto first = controller->getContacts(1);
    ASSERT_TRUE(waitUntil([&] { return controller->rows.value().has_value() && !controller->loadingPage.value(); }));
  }
  void loadNextPage() {
    auto next = controller->loadMore();
    ASSERT_TRUE(waitUntil([&] { return !controller->loadingPage.value(); }));
  }

  QStringList names() const {
    QStringList shown;
    for (const ContactModel& c : controller->rows.value().value_or(QList<ContactModel>())) shown << c.name;
    return shown;
  }
  // The requests of one method to the contact list's path, oldest first.
  QList<Json> requestsOf(const char* method) {
    QList<Json> found;
    for (const Json& request : backend.requestsTo(contactsPath()))
      if (request["method"] == method) found << request;
    return found;
  }
  QList<int> pagesRequested() {
    QList<int> pages;
    for (const Json& request : requestsOf("GET"))
      pages << QString::fromStdString(request["query"]["page"][0].get<std::string>()).toInt();
    return pages;
  }

  Observable<std::optional<UserModel>> user;
  RecordingContactToasts* toasts = nullptr;
  std::unique_ptr<ContactsController> controller;
  QStringList actions;
};

}  // namespace tolvane::test
