/*
 * Wraps the platform's random source and MD5, builds a repeating timer out of one-shot timers,
 * turns a typed call target into a URI, and merges JSON maps. The timer part shares one table:
 * setInterval adds an entry, each tick replaces the timer stored in it, and clearInterval removes
 * it.
 */
#include "varrow/utils/sip_utils.h"

#include <QCryptographicHash>

#include <map>
#include <regex>

#include "base/random.h"
#include "varrow/uri/uri.h"
#include "varrow/utils/text_utils.h"

namespace varrow {

std::string createRandomToken(int length) { return base::randomToken(length).toStdString(); }

std::string newTag() { return createRandomToken(10); }

int mathRandom() { return static_cast<int>(base::Random::current().bounded(2147483647)); }
double mathRandomDouble() { return base::Random::current().real(); }

std::string calculateMD5(std::string_view text) {
  const QByteArray digest = QCryptographicHash::hash(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                                     QCryptographicHash::Md5);
  return digest.toHex().toStdString();
}

namespace {
// Interval id to the one-shot timer now pending for it.
std::map<TimerId, TimerId>& intervals() {
  // Each tick gets a new timer id, so callers hold a separate interval id that stays the same
  // throughout.
  static std::map<TimerId, TimerId> table;
  return table;
}
TimerId nextIntervalId = 1;

void arm(TimerId interval, std::shared_ptr<std::function<void()>> callback) {
  intervals()[interval] = setTimeout(
      [interval, callback] {
        if (!intervals().count(interval)) return;
        // The next tick is armed before the callback runs, so a callback that clears its own
        // interval finds the new timer in the table and cancels it. In the reverse order, the
        // interval would be armed again after being cleared.
        arm(interval, callback);
        (*callback)();
      },
      60000);
}
}  // namespace

TimerId setInterval(std::function<void()> callback) {
  const TimerId id = nextIntervalId++;
  arm(id, std::make_shared<std::function<void()>>(std::move(callback)));
  return id;
}

void clearInterval(TimerId interval) {
  auto it = intervals().find(interval);
  // An unknown or already cleared id is ignored.
  if (it == intervals().end()) return;
  clearTimeout(it->second);
  intervals().erase(it);
}

std::shared_ptr<URI> normalizeTarget(std::string_view target, std::optional<std::string_view> domain) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = target.find('@', start);
    pieces.emplace_back(target.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  std::string user, host;
  if (pieces.size() == 1) {
    if (!domain) return nullptr;
    user = std::string(target);
    host = std::string(*domain);
  } else {
    host = pieces.back();
    // Only the last '@' separates the host. "a@b@host" gives the user "a@b", which is escaped
    // below to "a%40b".
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) user += (i ? "@" : "") + pieces[i];
  }
  static const std::regex scheme("^(sips?|tel):", std::regex::icase);
  // A scheme left in place would be escaped into the user, as in "sip%3Abob".
  user = std::regex_replace(user, scheme, "", std::regex_constants::format_first_only);
  static const std::regex phone(R"(^[-.()]*\+?[0-9\-.()]+$)");
  // Separators are dropped only from numbers: "+1-555.123" becomes "+1555123", while "j.doe" keeps
  // its dot.
  if (std::regex_match(user, phone)) {
    std::string digits;
    for (char c : user)
      if (c != '-' && c != '.' && c != '(' && c != ')') digits += c;
    user = digits;
  }
  return URI::parse("sip:" + escapeUser(user) + "@" + host);
}

nlohmann::ordered_json& MapHelper::merge(nlohmann::ordered_json& base, const nlohmann::ordered_json& overrides) {
  for (auto it = overrides.begin(); it != overrides.end(); ++it) {
    auto existing = base.find(it.key());
    // Only two objects are merged: {"a":{"x":1,"y":2}} with {"a":{"y":3}} keeps x. Any other pair,
    // arrays included, is replaced whole.
    if (existing != base.end() && existing->is_object() && it->is_object())
      merge(*existing, *it);
    else
      base[it.key()] = *it;
  }
  return base;
}

}  // namespace varrow
