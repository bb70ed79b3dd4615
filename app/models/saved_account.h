#pragma once

#include <QString>

namespace tolvane {

// A saved sign-in: e-mail and password (kept only in the credential store).
struct SavedAccount {
  QString email;
  QString password;
  bool operator==(const SavedAccount&) const = default;
};

}  // namespace tolvane
