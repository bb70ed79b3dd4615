#pragma once

// The backend's response envelope {"success", "message", "data", "meta"} and its paging block.

#include <QString>

#include "core/json.h"

#include <functional>
#include <optional>

namespace tolvane {

struct Meta {
  int currentPage = 1;
  int from = 1;
  int lastPage = 1;
  QString path;
  int perPage = 10;
  int to = 1;
  int total = 0;

  static Meta fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const Meta&) const = default;
};

// Reading the envelope. Any failure (of the envelope or of the caller's conversion, a DataException the
// conversion raises included) becomes a DataException with code -1: "Could not get the correct response"
// for a value of the wrong type or a missing index, "Something went wrong" for anything else.
void rethrowEnvelopeFailure(const std::exception& error);

template <typename T>
struct BaseResponseModel {
  bool success = false;
  QString message;
  std::optional<T> data;
  std::optional<Meta> meta;

  static BaseResponseModel fromJson(const Json& json, const std::function<T(const Json&)>& convert) {
    try {
      BaseResponseModel r;
      if (!json.is_object()) throw Json::type_error::create(302, "response is not a JSON object", &json);
      auto it = json.find("success");
      r.success = it != json.end() && it->is_boolean() && it->template get<bool>();
      it = json.find("message");
      if (it != json.end() && it->is_string()) r.message = QString::fromStdString(it->template get<std::string>());
      it = json.find("data");
      if (it != json.end() && !it->is_null()) r.data = convert(*it);
      it = json.find("meta");
      if (it != json.end() && it->is_object()) r.meta = Meta::fromJson(*it);
      return r;
    } catch (const std::exception& e) {
      rethrowEnvelopeFailure(e);
      throw;  // not reached
    }
  }
};

}  // namespace tolvane
