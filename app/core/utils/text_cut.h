#pragma once

#include <QString>

namespace tolvane {

// Number of user-perceived characters (grapheme clusters) in `text`.
qsizetype characterCount(const QString& text);

// `text` when it has at most `limit` characters, else its first `limit` characters followed by `ellipsis`.
// Counts and cuts whole grapheme clusters, so a surrogate pair or a combined emoji is never split.
QString cutToCharacters(const QString& text, qsizetype limit, const QString& ellipsis);

}  // namespace tolvane
