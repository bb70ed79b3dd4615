#pragma once

#include <QByteArray>
#include <QString>

#include "models/base_response_model.h"

namespace tolvane::test {

// A file of tests/fixtures/records, decoded; fails the test when it is missing or not JSON.
Json loadRecordFixture(const QString& name);

// Decodes a JSON text written out in a test.
inline Json parse(const char* text) {
  return Json::parse(text);
}

// Encodes to text and decodes again, as a store or a socket would.
inline Json throughText(const Json& value) {
  return Json::parse(value.dump());
}

// Sets the local time zone for the lifetime of the object.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone);
  ~ScopedTimeZone();

 private:
  QByteArray previous_;
  bool hadPrevious_;
};

}  // namespace tolvane::test
