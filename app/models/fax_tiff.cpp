/*
 * Reads a fax's TIFF descriptor through a field table, using a stricter integer rule of its own
 * for the size and page count.
 */
#include "models/fax_tiff.h"

#include "models/json_fields.h"

namespace tolvane {
namespace {

// Only decimal texts count here, unlike the lenient integer of the records ("0x10" is no page count).
std::optional<qint64> decimalInt(const Json& object, std::string_view key) {
  const Json* value = json::find(object, key);
  if (value == nullptr) return std::nullopt;
  // An x in either case rejects the text before parseJsonInt sees it, so "0X10" gives none; JSON
  // numbers skip this test.
  if (value->is_string() && json::toQString(*value).contains(u'x', Qt::CaseInsensitive)) return std::nullopt;
  return parseJsonInt(*value);
}

// Gives decimalInt the shape a field table expects. The record name goes unused because this rule
// reports bad input as none and raises no failure.
struct DecimalInt {
  std::optional<qint64> read(const Json& o, std::string_view key, std::string_view) const { return decimalInt(o, key); }
};

namespace rules = json::rules;
constexpr auto kFaxTiffFields = json::fields<FaxTiffFile>(
    std::tuple{
        json::field("key", &FaxTiffFile::key, rules::textForm),
        json::field("size", &FaxTiffFile::size, DecimalInt{}),
        json::field("pages", &FaxTiffFile::pages, DecimalInt{}),
        json::field("url", &FaxTiffFile::url, rules::textForm),
    },
    "FaxTiffFile");

}  // namespace

FaxTiffFile FaxTiffFile::fromJson(const Json& j) {
  return kFaxTiffFields.read(j);
}

}  // namespace tolvane
