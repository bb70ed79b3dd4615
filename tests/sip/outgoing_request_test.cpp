// Requests the stack builds: the headers the constructor fills in, header access over the structured map and
// the extra lines, the wire text, and clones.

#include <gtest/gtest.h>

#include "varrow/core/errors.h"
#include "varrow/message/outgoing_request.h"
#include "message_fakes.h"

namespace varrow::test {
namespace {

// Builds a new URI on each call, so requests in one test never share a target object; it prints as
// sip:bob@pbx, which the expected request lines and To headers rely on.
std::shared_ptr<URI> bob() { return std::make_shared<URI>("sip", "bob", "pbx"); }

TEST(OutgoingRequest, DefaultsFromTheUserAgent) {
  FakeUserAgent ua;
  OutgoingRequest r(SipMethod::OPTIONS, bob(), &ua);
  ASSERT_TRUE(r.from->getParam("tag"));
  EXPECT_EQ(r.from->getParam("tag")->size(), 10u);
  EXPECT_EQ(r.call_id.size(), 20u);
  // Searching backwards from index 0 can only match at the very start, so this is a starts-with
  // check; the rest of the Call-ID is left open and only its length is fixed.
  EXPECT_EQ(r.call_id.rfind("abcde", 0), 0u);
  EXPECT_GE(r.cseq, 0);
  // The starting number is not pinned, only its range: 0 to 9999 inclusive.
  EXPECT_LT(r.cseq, 10000);
  // Outside a dialog the To header must go out untagged, since the answering side picks that tag.
  EXPECT_FALSE(r.to->hasParam("tag"));
  EXPECT_EQ(r.getHeader("To"), std::optional<std::string>("<sip:bob@pbx>"));
  EXPECT_EQ(r.from->uri()->toString(), "sip:me@pbx");
  EXPECT_THROW(OutgoingRequest(SipMethod::OPTIONS, nullptr, &ua), TypeError);
}

TEST(OutgoingRequest, ParamsAndHeaderOrder) {
  FakeUserAgent ua;
  OutgoingRequestParams p;
  p.route_set = std::vector<std::string>{"<sip:p1;lr>", "<sip:p2;lr>"};
  p.to_tag = "tt";
  // An empty display name counts as none: the expected From below starts directly with the
  // bracketed URI, without a pair of empty quotes.
  p.from_display_name = "";
  p.call_id = "cid";
  p.cseq = 5;
  OutgoingRequest r(SipMethod::INVITE, bob(), &ua, p, {"Contact: <sip:me@h>", "Content-Type: application/sdp"},
                    std::string("v=0 \xC3\xA9"));
  // The lower-case name still lands on the existing Via entry, so the text shows one canonical
  // "Via:" in its usual place, after the Route lines.
  r.setHeader("via", std::string("SIP/2.0/WSS h.invalid;branch=z9hG4bK1"));
  const std::string text = r.toString();
  const std::string expectedStart =
      "INVITE sip:bob@pbx SIP/2.0\r\nRoute: <sip:p1;lr>\r\nRoute: <sip:p2;lr>\r\n"
      "Via: SIP/2.0/WSS h.invalid;branch=z9hG4bK1\r\nMax-Forwards: 69\r\nTo: <sip:bob@pbx>;tag=tt\r\nFrom: <sip:me@pbx>;tag=";
  // The expected start breaks off at "tag=" because no From tag was passed in the parameters and
  // the generated one differs between runs.
  EXPECT_EQ(text.rfind(expectedStart, 0), 0u) << text;
  // Content-Length counts UTF-8 bytes, not characters: "v=0 " is 4 bytes and the accented letter
  // 2, giving 6, where a character count would give 5.
  EXPECT_NE(text.find("\r\nCall-ID: cid\r\nCSeq: 5 INVITE\r\nContact: <sip:me@h>\r\nContent-Type: application/sdp\r\n"
                      "Allow: INVITE,ACK,CANCEL,BYE,UPDATE,MESSAGE,OPTIONS,REFER,INFO,NOTIFY\r\n"
                      "Supported: timer,ice,replaces,outbound\r\nUser-Agent: test\r\nContent-Length: 6\r\n\r\nv=0 \xC3\xA9"),
            std::string::npos)
      << text;
}

TEST(OutgoingRequest, SupportedPerMethod) {
  FakeUserAgent ua;
  struct C {
    SipMethod method;
    std::string supported;
  };
  for (const C& c : {C{SipMethod::OPTIONS, "outbound"}, C{SipMethod::REGISTER, "path,gruu,outbound"},
                     C{SipMethod::UPDATE, "timer,ice,outbound"}, C{SipMethod::INVITE, "timer,ice,replaces,outbound"}}) {
    // The trailing CRLF pins the end of the list, so a method that advertised one option too many
    // would fail as well.
    EXPECT_NE(OutgoingRequest(c.method, bob(), &ua).toString().find("Supported: " + c.supported + "\r\n"), std::string::npos);
  }
  ua.gruu = true;
  EXPECT_NE(OutgoingRequest(SipMethod::INVITE, bob(), &ua).toString().find("Supported: timer,gruu,ice,replaces,outbound"),
            std::string::npos);
}

TEST(OutgoingRequest, HeadersOverExtraLines) {
  FakeUserAgent ua;
  // Blanks around the name and the value are dropped on access: the first line is found as
  // "x-thing" with the value "one".
  OutgoingRequest r(SipMethod::MESSAGE, bob(), &ua, {}, {"  X-Thing :  one  ", "Contact: <sip:old@h>", "x-thing: two"});
  EXPECT_EQ(r.getHeader("x-thing"), std::optional<std::string>("one"));
  EXPECT_EQ(r.getHeaders("X-Thing"), (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(r.hasHeader("contact"));
  r.setHeader("contact", std::string("<sip:new@h>"));
  // Setting Contact removed its extra line, leaving the two X-Thing lines of the original three;
  // the new value is now found in the structured map, so the header cannot be sent twice.
  EXPECT_EQ(r.extraHeaders.size(), 2u);
  EXPECT_EQ(r.getHeader("Contact"), std::optional<std::string>("<sip:new@h>"));
  EXPECT_TRUE(r.getHeaders("X-Missing").empty());
  // A line break inside a value would begin a further header on the wire, so both the setter and
  // the constructor's extra lines refuse it.
  EXPECT_THROW(r.setHeader("X-Bad", std::string("a\r\nInjected: 1")), TypeError);
  EXPECT_THROW(OutgoingRequest(SipMethod::MESSAGE, bob(), &ua, {}, {"X-A: 1\r\nX-B: 2"}), TypeError);
}

TEST(OutgoingRequest, CloneKeepsHeadersAndOwnsItsExtraLines) {
  FakeUserAgent ua;
  OutgoingRequestParams p;
  p.route_set = std::vector<std::string>{"<sip:p1;lr>"};
  p.call_id = "cid";
  OutgoingRequest r(SipMethod::BYE, bob(), &ua, p, {"X-A: 1"});
  auto copy = r.clone();
  copy->extraHeaders.push_back("X-B: 2");
  // The line added to the copy must not show up here, which would happen if both requests shared
  // one list.
  EXPECT_EQ(r.extraHeaders.size(), 1u);
  EXPECT_EQ(copy->call_id, "cid");
  EXPECT_EQ(copy->getHeader("Call-ID"), std::optional<std::string>("cid"));
  // The Route entry, which a fresh request lacks, moves after CSeq.
  std::vector<std::string> names;
  for (const auto& [name, values] : copy->headers) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Via", "Max-Forwards", "To", "From", "Call-ID", "CSeq", "Route"}));
}

// Records the reason of each cancel instead of sending anything, so the test can count the calls
// that reach the transaction.
class FakeInviteTransaction : public InviteClientTransactionHandle {
 public:
  std::vector<std::optional<std::string>> cancels;
  void cancel(std::optional<std::string> reason) override { cancels.push_back(reason); }
};

TEST(InitialOutgoingInviteRequest, CancelGoesThroughItsTransaction) {
  FakeUserAgent ua;
  InitialOutgoingInviteRequest invite(bob(), &ua);
  invite.cancel();  // no transaction yet: nothing happens
  auto tx = std::make_shared<FakeInviteTransaction>();
  invite.transaction = tx;
  // clone() hands back a base pointer; the cast succeeds only if the copy kept its INVITE type,
  // without which it would have no cancel of its own. The transaction is set beforehand because
  // the copy takes it over from the original.
  auto copy = std::dynamic_pointer_cast<InitialOutgoingInviteRequest>(invite.clone());
  ASSERT_TRUE(copy);
  copy->cancel(std::string("SIP;cause=487"));
  ASSERT_EQ(tx->cancels.size(), 1u);
  EXPECT_EQ(tx->cancels[0], std::optional<std::string>("SIP;cause=487"));
}

}  // namespace
}  // namespace varrow::test
