#pragma once

// Kamailio for the tests (tests/doubles/sip/kamailio.cfg) on wss://localhost:4443, and the private network
// namespace a test runs itself in so the fixed port never meets another program's.

#include "varrow/config/settings.h"
#include "tls_test_support.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>

namespace varrow::test {

// Runs the calling test again in a fresh network namespace; true when this process is already inside.
bool insidePrivateNetwork();

// The defines of the configuration's two test users, alice and bob.
QStringList twoUsers(const std::string& alicePassword, const std::string& bobPassword);

// A test user's account on wss://localhost:4443, trusting the test authority.
Settings kamailioAccount(const TestCertificates& certificates, const std::string& user, const std::string& password,
                         std::int64_t registerExpires);

class Kamailio {
 public:
  // `defines` are extra "-A" values such as USER1="alice".
  explicit Kamailio(const TestCertificates& certificates, QStringList defines = {});
  ~Kamailio();

  bool start();
  void stop();
  // Everything kamailio printed since it started.
  QByteArray output();
  // The lines of that output holding `text`.
  QStringList lines(const QString& text);

 private:
  const TestCertificates& certificates_;
  QStringList defines_;
  QString runDir_;
  std::unique_ptr<QProcess> process_;
  QByteArray output_;
};

}  // namespace varrow::test
