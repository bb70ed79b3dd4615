#include "core/locales/translate.h"

#include "core/locales/en_us.h"

namespace tolvane {

const QHash<QString, QString>& englishTable() {
  static const QHash<QString, QString> table = [] {
    QHash<QString, QString> t;
    const auto& ids = en_us::identifierEntries();
    const auto& sentences = en_us::sentenceKeys();
    t.reserve(static_cast<qsizetype>(ids.size() + sentences.size()));
    for (const auto& e : ids) t.insert(QString::fromUtf8(e.key), QString::fromUtf8(e.text));
    for (const char* s : sentences) {
      const QString key = QString::fromUtf8(s);
      t.insert(key, key);
    }
    return t;
  }();
  return table;
}

QString translate(const QString& key) { return englishTable().value(key, key); }

QString fillPlaceholders(const QString& text, const TranslationParams& params) {
  if (params.isEmpty() || !text.contains(QLatin1Char('@'))) return text;
  QString out;
  out.reserve(text.size());
  qsizetype i = 0;
  while (i < text.size()) {
    const QChar c = text.at(i);
    if (c == QLatin1Char('@')) {
      // The first parameter (in the caller's order) whose name follows the "@" wins, as a plain
      // replacement of each parameter in turn would have it; the inserted value is never scanned again.
      const QPair<QString, QString>* hit = nullptr;
      for (const auto& p : params) {
        if (!p.first.isEmpty() && QStringView(text).mid(i + 1).startsWith(p.first)) {
          hit = &p;
          break;
        }
      }
      if (hit) {
        out += hit->second;
        i += 1 + hit->first.size();
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

QString translate(const QString& key, const TranslationParams& params) {
  return fillPlaceholders(translate(key), params);
}

}  // namespace tolvane
