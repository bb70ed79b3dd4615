#pragma once

// The one result record that the actions of a parse fill. Fields are absent until a rule writes them; the
// collections start empty. Writes are never undone on backtracking: the last action that ran decides a
// field, also when it ran inside an alternative that failed later.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "varrow/grammar_parser/value.h"
#include "varrow/utils/sip_method.h"

namespace varrow {

struct ParsedData {
  // Written out so that a new record is not zero-filled as a whole first (value-initialisation would do
  // that for an implicit constructor): every member sets itself up, and records are made once per value.
  ParsedData() {}

  std::optional<std::string> host;
  std::optional<std::int64_t> port;
  std::optional<std::string> host_type;
  std::optional<std::int64_t> cseq;
  // The method exactly as matched; `method()` maps it.
  std::optional<std::string> method_text;
  std::optional<std::string> reason_phrase;
  // The last SIP or SIPS URI built.
  std::shared_ptr<URI> uri;
  // Headers of the SIP URI being read, name (lower case) to values.
  OrderedMap<std::vector<std::string>> uri_headers;
  // Parameters of the SIP URI being read; absent between URIs.
  std::optional<ValueMap> uri_params = ValueMap{};
  std::optional<std::string> scheme;
  std::optional<std::string> user;
  std::optional<std::int64_t> status_code;
  std::optional<bool> stale;
  std::optional<std::string> algorithm;
  // Generic parameters, lower-cased name to value; absent after an address entry has taken them.
  std::optional<ValueMap> params = ValueMap{};
  // One map per Contact or Record-Route value: "raw" (text) and "parsed" (header or null). Created by
  // `entries()` on first use: most records never hold any.
  std::shared_ptr<ValueList> header_entries;
  std::optional<std::string> call_id;
  std::optional<std::string> display_name;
  std::optional<std::string> nonce;
  std::optional<std::string> from_tag;
  std::optional<std::string> opaque;
  std::optional<std::string> password;
  std::vector<std::string> qop;
  std::optional<std::string> protocol;
  std::optional<std::string> realm;
  OrderedMap<std::string> auth_params;
  std::optional<std::int64_t> expires;
  std::optional<std::string> refresher;
  std::optional<std::string> reason;
  std::optional<std::string> branch;
  std::optional<std::string> tag;
  std::optional<std::string> to_tag;
  std::optional<std::string> state;
  std::optional<std::string> event;
  std::optional<std::string> uuid;
  // Set when a Replaces value carries the early-only flag.
  bool early_only = false;

  // Back to the state of a new record, field by field: a parse empties the record it reuses this way, which
  // costs a test per field rather than destroying and building all of them. A field added above must be
  // reset here too.
  void clear();

  std::optional<SipMethod> method() const {
    if (!method_text) return std::nullopt;
    return SipMethodHelper::fromString(*method_text);
  }

  std::shared_ptr<ValueList>& entries() {
    if (!header_entries) header_entries = std::make_shared<ValueList>();
    return header_entries;
  }

  // The generic parameters, created when absent.
  ValueMap& ensureParams() {
    if (!params) params.emplace();
    return *params;
  }
};

// A new, empty record (its memory comes from a per-thread pool of freed records, block_pool.h).
std::shared_ptr<ParsedData> makeParsedData();

}  // namespace varrow
