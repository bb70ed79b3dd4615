#include "models/fax_tiff.h"

namespace tolvane {
namespace {

// Only decimal texts count here, unlike the lenient integer of the records ("0x10" is no page count).
std::optional<qint64> decimalInt(const Json& object, std::string_view key) {
  const Json* value = json::find(object, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_string() && json::toQString(*value).contains(u'x', Qt::CaseInsensitive)) return std::nullopt;
  return parseJsonInt(*value);
}

std::optional<QString> textFormOf(const Json& object, std::string_view key) {
  const Json* value = json::find(object, key);
  return value == nullptr ? std::nullopt : json::textForm(*value);
}

}  // namespace

FaxTiffFile FaxTiffFile::fromJson(const Json& j) {
  FaxTiffFile f;
  f.key = textFormOf(j, "key");
  f.size = decimalInt(j, "size");
  f.pages = decimalInt(j, "pages");
  f.url = textFormOf(j, "url");
  return f;
}

}  // namespace tolvane
