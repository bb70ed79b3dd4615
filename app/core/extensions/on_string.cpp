#include "core/extensions/on_string.h"

#include <QStringList>

namespace tolvane {

QString OnString::initials(const QString& text) {
  QString out;
  for (const QString& part : text.split(QLatin1Char(' '))) {
    bool hasLetter = false;
    for (const QChar c : part) {
      if (c.isLetter()) {
        hasLetter = true;
        break;
      }
    }
    if (!hasLetter) continue;
    // The first character; a letter outside the basic plane is two code units.
    const char32_t first = part.at(0).isHighSurrogate() && part.size() > 1
                               ? QChar::surrogateToUcs4(part.at(0), part.at(1))
                               : part.at(0).unicode();
    if (QChar::isLetter(first)) out += QString::fromUcs4(&first, 1);
  }
  return out.toUpper();
}

}  // namespace tolvane
