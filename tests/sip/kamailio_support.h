#pragma once

// Kamailio for the tests (tests/doubles/sip/kamailio.cfg) on wss://localhost:4443, and the private network
// namespace a test runs itself in so the fixed port never meets another program's.

#include "tls_test_support.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <memory>

namespace varrow::test {

// Runs the calling test again in a fresh network namespace; true when this process is already inside.
bool insidePrivateNetwork();

class Kamailio {
 public:
  // `defines` are extra "-A" values such as USER1="alice".
  explicit Kamailio(const TestCertificates& certificates, QStringList defines = {});
  ~Kamailio();

  bool start();
  void stop();
  // Everything kamailio printed since it started.
  QByteArray output();

 private:
  const TestCertificates& certificates_;
  QStringList defines_;
  QString runDir_;
  std::unique_ptr<QProcess> process_;
  QByteArray output_;
};

}  // namespace varrow::test
