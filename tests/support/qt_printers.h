#pragma once

// How GoogleTest prints Qt texts in failure messages: as the text, not as bytes.

#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& s, std::ostream* os) {
  *os << s.join(", ").toStdString();
}
