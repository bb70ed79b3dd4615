#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

namespace tolvane {

// The user text for `key` from the English table; a key the table lacks is returned unchanged, so an
// English sentence used as a key shows correctly.
QString translate(const QString& key);

// Placeholder values in the order they are filled: {"count", "3"} fills "@count".
using TranslationParams = QList<QPair<QString, QString>>;

// `translate(key)`, then every "@name" of `params` replaced by its value. Filled in one pass: a value that
// itself holds "@name" stays as it is. A placeholder without a value stays in the text.
QString translate(const QString& key, const TranslationParams& params);

// Fills "@name" placeholders of an already translated text (same rules as above).
QString fillPlaceholders(const QString& text, const TranslationParams& params);

// The whole table, key to text, built once.
const QHash<QString, QString>& englishTable();

}  // namespace tolvane
