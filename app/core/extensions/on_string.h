#pragma once

#include <QString>

namespace tolvane {

struct OnString {
  // The upper-cased first letters of the words that hold a letter: "Mary Ann Smith" gives "MAS".
  static QString initials(const QString& text);
};

}  // namespace tolvane
