/*
 * Strips all slashes where the parts meet, then adds one: "a//" and "//b" give "a/b".
 */
#include "core/utils/media_url.h"

namespace tolvane {

QString joinMediaUrl(const QString& origin, const QString& path) {
  QString p = path.trimmed();
  if (p.isEmpty()) return {};
  QString o = origin.trimmed();
  while (o.endsWith(u'/')) o.chop(1);
  qsizetype start = 0;
  while (start < p.size() && p[start] == u'/') ++start;
  return o + u'/' + p.mid(start);
}

}  // namespace tolvane
