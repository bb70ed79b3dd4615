/*
 * Looks for the query as a plain substring, first in the body and then, only if that fails, in the
 * attachment names. Metadata of an unexpected shape is skipped, never an error.
 */
#include "services/messaging/chat_message_search.h"

#include <array>

namespace tolvane::ChatMessageSearch {
namespace {

QString nameOf(const Json& entry) {
  static constexpr std::array<const char*, 5> kKeys = {"fileName", "filename", "name", "originalName",
                                                       "original_name"};
  // The order is the priority: a blank or non-string value falls through to the next key, and
  // later names are not searched once one is found.
  for (const char* key : kKeys) {
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) continue;
    const QString name = QString::fromStdString(it->get<std::string>());
    if (!name.trimmed().isEmpty()) return name;
  }
  return {};
}

bool anyNameContains(const Json& metadata, const QString& needle) {
  for (const char* list : {"attachments", "media"}) {
    const auto it = metadata.find(list);
    if (it == metadata.end() || !it->is_array()) continue;
    for (const Json& entry : *it) {
      if (!entry.is_object()) continue;
      const QString name = nameOf(entry);
      if (!name.isEmpty() && name.toLower().contains(needle)) return true;
    }
  }
  return false;
}

}  // namespace

bool matches(const QString& body, const Json* metadata, const QString& query) {
  // Both sides are lowercased, so " Report " becomes "report" and finds "Q3-REPORT.pdf". Inner
  // spaces still count.
  const QString needle = query.trimmed().toLower();
  if (needle.isEmpty()) return true;
  if (body.toLower().contains(needle)) return true;
  return metadata && metadata->is_object() && anyNameContains(*metadata, needle);
}

}  // namespace tolvane::ChatMessageSearch
