#pragma once

// Reading the RFC 4475 / RFC 5118 message fixtures byte for byte.

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "support/test_environment.h"

namespace varrow::test {

inline std::string fixture(const std::string& relative) {
  std::ifstream in(std::string(tolvane::test::sourceDir()) + "/tests/sip/fixtures/" + relative, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The value of the first header line whose name matches (case-insensitive), folded lines joined as read.
inline std::string headerValue(const std::string& message, std::string_view name) {
  std::size_t pos = message.find("\r\n") + 2;
  while (pos < message.size()) {
    std::size_t end = message.find("\r\n", pos);
    while (end != std::string::npos && end + 2 < message.size() &&
           (message[end + 2] == ' ' || message[end + 2] == '\t'))
      end = message.find("\r\n", end + 2);
    if (end == std::string::npos || end == pos) break;
    const std::string line = message.substr(pos, end - pos);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string key = line.substr(0, colon);
      while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
      bool same = key.size() == name.size();
      for (std::size_t i = 0; same && i < key.size(); ++i)
        same = std::tolower(static_cast<unsigned char>(key[i])) == std::tolower(static_cast<unsigned char>(name[i]));
      if (same) {
        std::string value = line.substr(colon + 1);
        const auto first = value.find_first_not_of(" \t\r\n");
        const auto last = value.find_last_not_of(" \t\r\n");
        return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
      }
    }
    pos = end + 2;
  }
  return {};
}

// The Request-URI of a request line: the text between the first and the last space.
inline std::string requestUri(const std::string& message) {
  const std::string line = message.substr(0, message.find("\r\n"));
  const auto a = line.find(' '), b = line.rfind(' ');
  return line.substr(a + 1, b - a - 1);
}

}  // namespace varrow::test
