#pragma once

// A received SIP message as the message parser leaves it: the whole text, the header lines by canonical
// name (kept raw, parsed on demand), the fields parsed at once, and the body. Requests can be answered.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "varrow/grammar_parser/ordered_map.h"
#include "varrow/grammar_parser/parsed_data.h"
#include "varrow/grammar_parser/value.h"
#include "varrow/message/message_arena.h"
#include "varrow/message/message_context.h"
#include "varrow/uri/name_addr_header.h"
#include "varrow/utils/sip_method.h"

namespace varrow {

struct HeaderEntry {
  // The value as received, trimmed. It views the message's `data`, or for a value set by hand the message's
  // own storage: it lives as long as the message (and as long as `data` is left as the parser set it).
  std::string_view raw;
  std::optional<Value> parsed;
  // One address of a Contact or Record-Route line that the parser split into its values (and checked):
  // `parseHeader` reads it as one such value rather than as a whole line.
  bool listed = false;
};

// The entries of one header, in the order received, on the message's own storage.
using HeaderEntries = std::vector<HeaderEntry, ArenaAllocator<HeaderEntry>>;
// The header lists by canonical name, the map's own entries on the message's storage as well. A name views
// a static text (the headers the parser reads itself) or a copy on the message's storage.
using MessageHeaders =
    OrderedMap<HeaderEntries, std::string_view, ArenaAllocator<std::pair<std::string_view, HeaderEntries>>>;

// The From or To header of a received message. The parser checks the value and takes its tag as it files
// the line, but builds the header (its URI, display name and parameter map) only when it is first read:
// most messages are matched to a transaction or a dialog by their tags alone, and dropped. It reads like
// the shared pointer it stands for, from any thread: the first read builds it once, under a lock.
class LazyNameAddr {
 public:
  LazyNameAddr() = default;
  LazyNameAddr(const LazyNameAddr&) = delete;
  LazyNameAddr& operator=(const LazyNameAddr&) = delete;
  // A header set by hand.
  LazyNameAddr& operator=(std::shared_ptr<NameAddrHeader> header) {
    set({}, std::move(header));
    return *this;
  }
  // The header of `text`, a From (or To, `to`) value already checked to be of the shape the whole read
  // takes; `text` lives as long as this.
  void setText(std::string_view text, bool to) {
    _text = text;
    _to = to;
    _header.reset();
    _built.store(false, std::memory_order_release);
  }
  // The header of `text`, built already.
  void set(std::string_view text, std::shared_ptr<NameAddrHeader> header) {
    _text = text;
    _header = std::move(header);
    _built.store(true, std::memory_order_release);
  }
  // The value the header was made from (empty for one set by hand).
  std::string_view text() const { return _text; }

  const std::shared_ptr<NameAddrHeader>& value() const {
    if (!_built.load(std::memory_order_acquire)) build();
    return _header;
  }
  operator const std::shared_ptr<NameAddrHeader>&() const { return value(); }
  NameAddrHeader* get() const { return value().get(); }
  NameAddrHeader* operator->() const { return value().get(); }
  NameAddrHeader& operator*() const { return *value(); }
  explicit operator bool() const { return value() != nullptr; }

 private:
  void build() const;

  mutable std::atomic<bool> _built{true};
  mutable std::shared_ptr<NameAddrHeader> _header;
  std::string_view _text;
  bool _to = false;
};

class IncomingMessage {
 public:
  // Written out: a defaulted constructor would have `make_shared` zero-fill the whole message, its arena's
  // block included, before constructing it.
  IncomingMessage() {}
  virtual ~IncomingMessage() = default;

 private:
  // Where the header lists live. They are made with the message and dropped with it, so they are carved
  // from its arena instead of being allocated and freed one by one. Declared before `headers`, which must
  // not outlive it.
  MessageArena _headerStorage;

 public:
  // The text as received. The parser sets it once, before the header entries that view it.
  std::string data;
  MessageHeaders headers{ArenaAllocator<std::pair<std::string_view, HeaderEntries>>(_headerStorage)};
  std::optional<SipMethod> method;
  std::optional<std::string> via_branch;
  std::string call_id;
  std::int64_t cseq = 0;
  LazyNameAddr from;
  LazyNameAddr to;
  std::optional<std::string> from_tag;
  std::optional<std::string> to_tag;
  std::string body;
  std::optional<int> status_code;
  std::optional<std::string> reason_phrase;
  std::optional<std::int64_t> session_expires;
  std::optional<std::string> session_expires_refresher;
  std::shared_ptr<ParsedData> event;
  std::shared_ptr<ParsedData> replaces;
  std::shared_ptr<NameAddrHeader> refer_to;

  // Names in any spelling; they are kept in canonical form.
  void addHeader(std::string_view name, std::string_view value);
  // The same for an entry whose text already lives as long as the message (see `HeaderEntry::raw`).
  void addHeaderEntry(std::string_view name, HeaderEntry entry);
  void setHeader(std::string_view name, std::string_view value);
  std::optional<std::string> getHeader(std::string_view name) const;
  std::vector<std::string> getHeaders(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
  // A new, empty list for `headers`, on the message's own storage.
  HeaderEntries newHeaderList() { return HeaderEntries(listAllocator()); }
  // What such a list allocates with, for one made where it is kept.
  ArenaAllocator<HeaderEntry> listAllocator() { return ArenaAllocator<HeaderEntry>(_headerStorage); }
  // A copy of `text` on the message's own storage, for a header value that is not part of `data`.
  std::string_view keepText(std::string_view text);

  // The parsed value of entry `idx` of the header, parsed on first use with the start rule named after the
  // header ("Content-Type" -> Content_Type). Nothing when the header is absent, has no such entry, has no
  // rule in the grammar, or does not parse (that entry is then removed).
  std::optional<Value> parseHeader(std::string_view name, std::size_t idx = 0);
  std::optional<Value> s(std::string_view name, std::size_t idx = 0) { return parseHeader(name, idx); }

  const std::string& toString() const { return data; }
};

class IncomingRequest : public IncomingMessage {
 public:
  explicit IncomingRequest(UserAgentContext* userAgent) : ua(userAgent) {}

  UserAgentContext* ua = nullptr;
  std::shared_ptr<URI> ruri;
  MessageTransport* transport = nullptr;
  std::shared_ptr<ServerTransactionSink> server_transaction;

  // Builds a response and hands it to the server transaction. Throws TypeError for a code outside
  // 100..699, a reason phrase with a line break, or an extra header line with a line break.
  void reply(int code, std::optional<std::string> reason = std::nullopt,
             const std::vector<std::string>& extraHeaders = {}, std::optional<std::string> body = std::nullopt,
             std::function<void()> onSuccess = nullptr, std::function<void()> onFailure = nullptr);
  // A minimal response written straight to the transport, without a transaction.
  void reply_sl(int code);

  // The text `reply` would send (exposed for the sanity checks' tests and logging).
  std::string buildReply(int code, std::optional<std::string> reason, const std::vector<std::string>& extraHeaders,
                         const std::optional<std::string>& body);
};

class IncomingResponse : public IncomingMessage {
 public:
  IncomingResponse() {}  // see IncomingMessage()
};

}  // namespace varrow
