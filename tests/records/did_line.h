#pragma once

// A caller-id line with only its id and number, as the dialer and call tests build them.

#include "models/did_model.h"

namespace tolvane::test {

inline DidModel line(qint64 id, const QString& number) {
  DidModel did;
  did.id = id;
  did.number = number;
  return did;
}

}  // namespace tolvane::test
