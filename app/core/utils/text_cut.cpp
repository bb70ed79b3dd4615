#include "core/utils/text_cut.h"

#include <QTextBoundaryFinder>

namespace tolvane {
namespace {

// Position after the first `limit` graphemes, or -1 when the text has no more than `limit` of them.
qsizetype cutPosition(const QString& text, qsizetype limit) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype count = 0;
  qsizetype position = 0;
  while ((position = finder.toNextBoundary()) != -1) {
    if (++count == limit) return position < text.size() ? position : -1;
  }
  return -1;
}

}  // namespace

qsizetype characterCount(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}

QString cutToCharacters(const QString& text, qsizetype limit, const QString& ellipsis) {
  if (limit <= 0) return text.isEmpty() ? text : ellipsis;
  const qsizetype at = cutPosition(text, limit);
  return at < 0 ? text : text.left(at) + ellipsis;
}

}  // namespace tolvane
