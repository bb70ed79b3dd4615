#pragma once

// The contact directory as the call engine asks it for names. The directory belongs to another part of the
// program, which registers its own in the program's composition.

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace tolvane {

class CallContacts {
 public:
  virtual ~CallContacts() = default;
  static CallContacts& current();
  // Completes once the directory saved on disk is loaded.
  virtual QCoro::Task<> hydrateFromStorage() = 0;
  // The directory's name for the number, loading the directory from the backend when the number is not in it.
  virtual QCoro::Task<std::optional<QString>> resolveDisplayNameAsync(QString number,
                                                                       std::optional<QString> fallback) = 0;
  // The directory's name for the number as it stands now, without loading anything.
  virtual std::optional<QString> cachedDisplayName(const QString& number) = 0;
};

}  // namespace tolvane
