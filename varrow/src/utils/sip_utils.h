#pragma once

// Helpers of the stack that need the platform: random tokens and tags, MD5, the one periodic timer, the
// normalisation of a typed call target, and map merging.

#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "varrow/core/clock.h"

namespace varrow {

class URI;

// `length` characters from a-z and 0-9, drawn from the system's cryptographic generator.
std::string createRandomToken(int length);
// A From or To tag: a token of 10 characters.
std::string newTag();
// A random integer in [0, 2147483647) (the number of a client transaction's branch) and a random real in
// [0, 1), both from the system's cryptographic generator.
int mathRandom();
double mathRandomDouble();

// The lower-case hexadecimal MD5 digest of the text's UTF-8 octets.
std::string calculateMD5(std::string_view text);

// Runs `callback` every 60 seconds on the stack's clock until `clearInterval`.
TimerId setInterval(std::function<void()> callback);
void clearInterval(TimerId interval);

// The SIP URI a user typed as a call target ("alice", "+1 (555) 123", "sips:bob@host"), or nothing.
std::shared_ptr<URI> normalizeTarget(std::string_view target, std::optional<std::string_view> domain = std::nullopt);

template <class T>
std::vector<T> cloneArray(const std::vector<T>* list) {
  return list ? *list : std::vector<T>{};
}

struct MapHelper {
  // Writes every entry of `overrides` into `base` (maps under the same key are merged recursively) and
  // returns `base`. An override entry that holds null is copied as null.
  static nlohmann::ordered_json& merge(nlohmann::ordered_json& base, const nlohmann::ordered_json& overrides);
};

}  // namespace varrow
