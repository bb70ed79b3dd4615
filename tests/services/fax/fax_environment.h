#pragma once

// The fax services against a fresh backend double: the messaging test environment with Avery (organisation
// 7, who may read faxes) signed in, the REST client on the double, and the control calls that put fax
// conversations and files on it.

#include "data_sources/api_datasource.h"
#include "doubles/backend/backend_double.h"
#include "services/messaging/messaging_environment.h"

#include <gtest/gtest.h>

namespace tolvane::test {

inline const UserModel kFaxAvery = messagingAccount(101, 7, "tok-avery-1", kEveryRead);
inline const UserModel kFaxBlake = messagingAccount(202, 8, "tok-blake-1", {QStringLiteral("teamchat.read")});

class FaxBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    Registry::instance().put<ApiDatasource>(new ApiDatasource(backend.config()), {}, RegistryScope::Process);
    env.signIn({kFaxAvery, kFaxBlake});
  }
  void TearDown() override { Registry::instance().remove<ApiDatasource>(); }

  static QString org(const QString& rest) { return QStringLiteral("/api/organization/7") + rest; }
  static QString filePath(qint64 chatId, qint64 messageId) {
    return org(QStringLiteral("/fax/%1/messages/%2/file").arg(chatId).arg(messageId));
  }

  // A conversation of organisation 7 with these messages.
  void putConversation(qint64 chatId, const Json& messages) {
    backend.control("POST", QStringLiteral("/fax/conversation"),
                    {{"org", 7},
                     {"chat", {{"id", chatId}, {"did_id", 31}, {"remote_number", "+15125550177"}, {"chat_messages", messages}}}});
  }
  // What the download of a message's file serves.
  void putFile(qint64 messageId, const QByteArray& bytes, const QString& disposition = {}, int status = 200) {
    Json spec = {{"message_id", messageId}, {"base64", bytes.toBase64().toStdString()}, {"status", status}};
    if (!disposition.isEmpty()) spec["disposition"] = disposition.toStdString();
    backend.control("POST", QStringLiteral("/fax/file"), spec);
  }
  void putJsonFile(qint64 messageId, const Json& body, int status = 200) {
    backend.control("POST", QStringLiteral("/fax/file"), {{"message_id", messageId}, {"json", body}, {"status", status}});
  }

  // Declared first: outlives everything whose timers run on it.
  std::unique_ptr<ScopedVirtualClock> virtualClock;
  BackendDouble backend;
  MessagingEnvironment env;
};

}  // namespace tolvane::test
