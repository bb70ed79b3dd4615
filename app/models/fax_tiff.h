#pragma once

#include "models/json_read.h"

namespace tolvane {

// The descriptor of a fax's TIFF file as the backend puts it in a fax message's details.
struct FaxTiffFile {
  std::optional<QString> key;  // storage key
  std::optional<qint64> size;
  std::optional<qint64> pages;
  std::optional<QString> url;

  // "key" and "url" in the text form of any value; "size" and "pages" as an integer, a number truncated
  // toward zero, or a decimal integer text. Never fails on an object.
  static FaxTiffFile fromJson(const Json& json);
  bool operator==(const FaxTiffFile&) const = default;

  bool hasKey() const { return key && !key->isEmpty(); }
};

}  // namespace tolvane
