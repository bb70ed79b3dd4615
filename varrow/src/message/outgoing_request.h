#pragma once

// A request the stack builds and sends. The constructor fills in the headers every request carries (Route,
// Via, Max-Forwards, To, From, Call-ID, CSeq) in that order; owners then set headers, add complete extra
// header lines and a body; `toString` writes the wire text with the capability headers and the length.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "varrow/grammar_parser/ordered_map.h"
#include "varrow/message/message_context.h"
#include "varrow/uri/name_addr_header.h"
#include "varrow/utils/sip_method.h"

namespace varrow {

struct OutgoingRequestParams {
  std::optional<std::vector<std::string>> route_set;
  std::shared_ptr<URI> to_uri;
  std::optional<std::string> to_tag;
  std::optional<std::string> to_display_name;
  std::shared_ptr<URI> from_uri;
  std::optional<std::string> from_tag;
  // Set when the caller gives a From display name (an empty text counts); otherwise the configured one.
  std::optional<std::string> from_display_name;
  std::optional<std::string> call_id;
  std::optional<std::int64_t> cseq;
};

class OutgoingRequest {
 public:
  // Throws TypeError "OutgoingRequest: ctor parameters invalid!" without a Request-URI, and TypeError for an
  // extra header line that holds a line break.
  OutgoingRequest(SipMethod method, std::shared_ptr<URI> ruri, UserAgentContext* ua,
                  const OutgoingRequestParams& params = {}, const std::vector<std::string>& extraHeaders = {},
                  std::optional<std::string> body = std::nullopt);
  virtual ~OutgoingRequest() = default;

  SipMethod method;
  std::shared_ptr<URI> ruri;
  UserAgentContext* ua = nullptr;
  OrderedMap<std::vector<std::string>> headers;
  std::vector<std::string> extraHeaders;
  std::optional<std::string> body;
  std::shared_ptr<NameAddrHeader> to;
  std::shared_ptr<NameAddrHeader> from;
  std::string call_id;
  std::int64_t cseq = 0;
  // Set by the INVITE client transaction on every INVITE it carries. Weak: the transaction holds the request
  // (and, through its handlers, whoever sent it), so a strong link back would keep both alive for good.
  std::weak_ptr<InviteClientTransactionHandle> transaction;

  // Replaces the header (and any extra line of that name); a value with a line break throws TypeError.
  void setHeader(std::string_view name, std::vector<std::string> values);
  void setHeader(std::string_view name, std::string value) { setHeader(name, std::vector<std::string>{std::move(value)}); }
  std::optional<std::string> getHeader(std::string_view name) const;
  std::vector<std::string> getHeaders(std::string_view name) const;
  bool hasHeader(std::string_view name) const;

  virtual std::shared_ptr<OutgoingRequest> clone() const;
  std::string toString() const;

 protected:
  void copyInto(OutgoingRequest& copy) const;
};

class InitialOutgoingInviteRequest : public OutgoingRequest {
 public:
  InitialOutgoingInviteRequest(std::shared_ptr<URI> ruri, UserAgentContext* ua,
                               const OutgoingRequestParams& params = {},
                               const std::vector<std::string>& extraHeaders = {})
      : OutgoingRequest(SipMethod::INVITE, std::move(ruri), ua, params, extraHeaders) {}

  std::shared_ptr<OutgoingRequest> clone() const override;
  // Asks the INVITE client transaction to cancel the call; nothing happens before it exists.
  void cancel(std::optional<std::string> reason = std::nullopt);
};

}  // namespace varrow
