/*
 * Loads decoded JSON fixtures for the record tests and switches the process time zone through TZ,
 * restoring the earlier value, or its absence, on destruction.
 */
#include "fixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <ctime>

#include "support/test_environment.h"

namespace tolvane::test {

Json loadRecordFixture(const QString& name) {
  QFile file(sourcePath(QStringLiteral("tests/fixtures/records/") + name));
  if (!file.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "missing fixture " << name.toStdString();
    return Json();
  }
  return Json::parse(file.readAll().toStdString());
}

ScopedTimeZone::ScopedTimeZone(const char* zone)
    : previous_(qgetenv("TZ")), hadPrevious_(qEnvironmentVariableIsSet("TZ")) {
  qputenv("TZ", zone);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (hadPrevious_)
    qputenv("TZ", previous_);
  else
    qunsetenv("TZ");
  // The C library keeps its zone data until tzset reads TZ again.
  tzset();
}

}  // namespace tolvane::test
