/*
 * Brings a result record back to its starting state for the next parse, and allocates new records
 * through the pooled allocator. After clear(), `uri_params` and `params` hold empty maps, as their
 * initialisers give them, and the other optionals are absent.
 */
#include "varrow/grammar_parser/parsed_data.h"

#include "varrow/grammar_parser/block_pool.h"

namespace varrow {

void ParsedData::clear() {
  // Guards that clear() is looked at again when a field is added.
#if defined(__x86_64__) && defined(__GLIBCXX__)
  static_assert(sizeof(ParsedData) == 1200, "a field was added: reset it in clear() and update this size");
#endif
  // On `uri` and `header_entries` this drops the record's own reference, so an object still shared
  // elsewhere lives on.
  const auto empty = [](auto& field) {
    if (field) field.reset();
  };
  // An address entry resets the map it has taken, so an absent map is made anew here.
  const auto emptyMap = [](std::optional<ValueMap>& map) {
    if (map)
      map->clear();
    else
      map.emplace();
  };
  empty(host);
  port.reset();
  empty(host_type);
  cseq.reset();
  empty(method_text);
  empty(reason_phrase);
  empty(uri);
  uri_headers.clear();
  emptyMap(uri_params);
  empty(scheme);
  empty(user);
  status_code.reset();
  stale.reset();
  empty(algorithm);
  emptyMap(params);
  empty(header_entries);
  empty(call_id);
  empty(display_name);
  empty(nonce);
  empty(from_tag);
  empty(opaque);
  empty(password);
  qop.clear();
  empty(protocol);
  empty(realm);
  auth_params.clear();
  expires.reset();
  empty(refresher);
  empty(reason);
  empty(branch);
  empty(tag);
  empty(to_tag);
  empty(state);
  empty(event);
  empty(uuid);
  early_only = false;
}

std::shared_ptr<ParsedData> makeParsedData() {
  return std::allocate_shared<ParsedData>(PooledAllocator<ParsedData>());
}

}  // namespace varrow
