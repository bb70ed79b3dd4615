// The RFC 4475 torture messages and the RFC 5118 IPv6 messages, byte for byte, through the message parser,
// its eager headers and the sanity checks. Each row says what our rules do with the message and, where that
// differs from the RFC's verdict, why.

#include <gtest/gtest.h>

#include "varrow/message/message_parser.h"
#include "varrow/message/sanity_check.h"
#include "message_fakes.h"
#include "sip/corpus.h"

namespace varrow::test {
namespace {

// Two questions separate the outcomes: whether parseMessage returns a message, and whether
// sanityCheck then passes it. The two kinds of drop look alike in that result and are told apart
// by what reached the transport.
enum class Verdict {
  Accepted,      // parsed and passes the sanity checks
  Refused,       // parseMessage gives no message
  ReplyAndDrop,  // parsed, then answered by a sanity check and dropped
  SilentDrop,    // parsed, then dropped by a sanity check without an answer
};

// An aggregate filled by position, so inserting or reordering a field shifts the meaning of the
// rows below. Trailing fields may be left out and take their defaults, which is why a Refused row
// can consist of a file and a verdict.
struct CorpusCase {
  std::string file;
  Verdict verdict;
  // Read for ReplyAndDrop rows; the other rows put 0 here to reach the fields behind it.
  int reply = 0;                    // the sanity check's status code
  // In a request row an empty value is an expectation, not a skipped check: the parsed method must
  // be empty too. Response rows do not use it.
  std::optional<SipMethod> method;  // a request's method (none: unknown to the stack)
  // A nonzero value also marks the row as a response, so the method and Request-URI checks are
  // passed over.
  int status = 0;                   // a response's status code
  std::string ruri;                 // text form of the Request-URI; "-" none; "" not checked
  // Compared for each message that parses, with no value that skips it: a Via without a branch has
  // to be written as "-", since an empty string would fail.
  std::string branch;               // first Via branch; "-" none
  // Empty skips the check, so a row cannot express that the Call-ID is missing.
  std::string callId;
  // Zero skips the check, as in the TC_LONGREQ_V row; a message whose number really is 0 could not
  // be pinned down this way.
  std::int64_t cseq = 0;
  // Size in bytes of the body the parser kept. It is compared for each message that parses, so the
  // default of 0 asserts an empty body.
  std::size_t body = 0;
  std::string why;  // our verdict where it differs from the RFC's, and why
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CorpusCase. Without it a failing row would be printed as the raw bytes of the struct instead of
// its file name.
void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.file; }

// Holds no state of its own; both RFC suites below are instantiated from it and so share the
// single test body.
class Corpus : public ::testing::TestWithParam<CorpusCase> {};

// Takes one row through parsing, then the sanity check, then a comparison of the headers. The
// order matters: the sanity check is what may write to the transport, and the header checks run
// for dropped messages as well, because those were parsed.
TEST_P(Corpus, Verdict) {
  const CorpusCase& c = GetParam();
  const std::string data = fixture(c.file);
  // A file that cannot be opened comes back from fixture() as an empty string. Stopping here keeps
  // a misspelt path from satisfying a Refused row for the wrong reason.
  ASSERT_FALSE(data.empty()) << c.file;
  // The agent and the transport are created anew for each row, so transport.sent holds nothing but
  // what this message caused.
  FakeUserAgent ua;
  FakeTransport transport;
  auto message = parseMessage(data, &ua);
  // Without a message there is nothing more to compare, so the remaining fields of a Refused row
  // are not looked at.
  if (c.verdict == Verdict::Refused) {
    EXPECT_FALSE(message) << c.file;
    return;
  }
  // Fatal, because the message is dereferenced from here on.
  ASSERT_TRUE(message) << c.file;
  const bool passed = sanityCheck(*message, &ua, &transport);
  // Both drop verdicts expect false here; the branch below decides which of the two it was.
  EXPECT_EQ(passed, c.verdict == Verdict::Accepted) << c.file;
  if (c.verdict == Verdict::ReplyAndDrop) {
    // The count is asserted before sent[0] is read, and it also rules out a second answer.
    ASSERT_EQ(transport.sent.size(), 1u) << c.file;
    // rfind with position 0 can match at the very start alone, so this is a prefix test. For reply
    // 400 the text must begin with "SIP/2.0 400 "; the reason phrase after it is left open.
    EXPECT_EQ(transport.sent[0].rfind("SIP/2.0 " + std::to_string(c.reply) + " ", 0), 0u) << transport.sent[0];
  } else {
    // Covers accepted messages as well as silent drops: passing the sanity check must not send
    // anything either.
    EXPECT_TRUE(transport.sent.empty()) << c.file;
  }
  if (c.status) {
    EXPECT_EQ(message->status_code, std::optional<int>(c.status)) << c.file;
  } else {
    // The cast yields null when a response was parsed, so a row that leaves status at 0 also
    // asserts that its message is a request.
    auto request = std::dynamic_pointer_cast<IncomingRequest>(message);
    ASSERT_TRUE(request) << c.file;
    EXPECT_EQ(request->method, c.method) << c.file;
    if (!c.ruri.empty()) {
      // A request may parse without a usable Request-URI, as the TC_UNKSCM_V row shows; the "-"
      // stands in for the null pointer so that the row can ask for exactly that.
      EXPECT_EQ(request->ruri ? request->ruri->toString() : "-", c.ruri) << c.file;
    }
  }
  // A missing branch is turned into "-" to match the notation of the table.
  EXPECT_EQ(message->via_branch.value_or("-"), c.branch) << c.file;
  if (!c.callId.empty()) {
    EXPECT_EQ(message->call_id, c.callId) << c.file;
  }
  if (c.cseq) {
    EXPECT_EQ(message->cseq, c.cseq) << c.file;
  }
  // This is the length of what was kept, not the announced Content-Length: TC_MCL01_I carries two
  // such headers and still expects its whole 67 bytes.
  EXPECT_EQ(message->body.size(), c.body) << c.file;
}

using V = Verdict;
using M = SipMethod;
// Names the empty method in request rows, where it is an expectation. Response rows write
// std::nullopt directly, since no method is compared for them.
constexpr std::nullopt_t kUnknown = std::nullopt;

// To read a row, take TC_CLERR_I: it must parse as an INVITE, fail the sanity check and cause one
// message starting with "SIP/2.0 400 ". Its Request-URI and Call-ID are empty and so not checked,
// while the branch, CSeq 8 and a body of 154 bytes are. The 0 before the Request-URI says that it
// is no response.
INSTANTIATE_TEST_SUITE_P(
    Rfc4475, Corpus,
    ::testing::Values(
        // 3.1.1: valid messages, all accepted.
        CorpusCase{"rfc4475/TC_WSINV.dat", V::Accepted, 0, M::INVITE, 0,
                   "sip:vivekg@chair-dnrc.example.com;unknownparam", "390skdjuw", "wsinv.ndaksdj@192.0.2.1", 9, 150},
        CorpusCase{"rfc4475/TC_INTMETH.dat", V::Accepted, 0, kUnknown, 0, "", "z9hG4bK-.!%66*_+`'~",
                   "intmeth.word%ZK-!.*_+'@word`~)(><:\\/\"][?}{", 139122385, 0},
        CorpusCase{"rfc4475/TC_ESC01_V.dat", V::Accepted, 0, M::INVITE, 0, "sip:sips%3Auser%40example.com@example.net",
                   "z9hG4bKkdjuw", "esc01.239409asdfakjkn23onasd0-3234", 234234, 150},
        CorpusCase{"rfc4475/TC_ESCNULL_V.dat", V::Accepted, 0, M::REGISTER, 0, "sip:example.com", "z9hG4bKkdjuw",
                   "escnull.39203ndfvkjdasfkq3w4otrq0adsfdfnavd", 14398234, 0},
        CorpusCase{"rfc4475/TC_ESC02_V.dat", V::Accepted, 0, kUnknown, 0, "sip:registrar.example.com",
                   "z9hG4bK209%fzsnel234", "", 29344, 0, "RE%47IST%45R is a method token the stack does not know"},
        CorpusCase{"rfc4475/TC_LWSDISP_V.dat", V::Accepted, 0, M::OPTIONS, 0, "sip:user@example.com", "z9hG4bKkdjuw",
                   "lwsdisp.1234abcd@funky.example.com", 60, 0},
        CorpusCase{"rfc4475/TC_LONGREQ_V.dat", V::Accepted, 0, M::INVITE, 0, "sip:user@example.com", "-", "", 0, 150,
                   "the first of its Via values carries no branch"},
        CorpusCase{"rfc4475/TC_DBLREQ.dat", V::Accepted, 0, M::REGISTER, 0, "sip:example.com", "z9hG4bKkdjuw23492",
                   "dblreq.0ha0isndaksdj99sdfafnl3lk233412", 8, 0},
        CorpusCase{"rfc4475/TC_SEMIURI_V.dat", V::Accepted, 0, M::OPTIONS, 0,
                   "sip:user%3Bpar%3Du%40example.net@example.com", "z9hG4bKkdjuw", "semiuri.0ha0isndaksdj", 8, 0},
        CorpusCase{"rfc4475/TC_TRANSPORTS_V.dat", V::Accepted, 0, M::OPTIONS, 0, "sip:user@example.com", "z9hG4bKkdjuw",
                   "transports.kijh4akdnaqjkwendsasfdj", 60, 0},
        CorpusCase{"rfc4475/TC_MPART01.dat", V::Accepted, 0, M::MESSAGE, 0, "sip:kumiko@example.org",
                   "z9hG4bK-d87543-4dade06d0bdb11ee-1--d87543-", "", 1, 553},
        CorpusCase{"rfc4475/TC_UNREASON_V.dat", V::Accepted, 0, std::nullopt, 200, "", "z9hG4bK1324923",
                   "unreason.1234ksdfak3j2erwedfsASdf", 35, 154},
        CorpusCase{"rfc4475/TC_NOREASON_V.dat", V::Accepted, 0, std::nullopt, 100, "", "z9hG4bK2398ndaoe",
                   "noreason.asndj203insdf99223ndf", 35, 0},
        // 3.1.2: invalid messages.
        CorpusCase{"rfc4475/TC_BADINV01_I.dat", V::Accepted, 0, M::INVITE, 0, "sip:user@example.com", "-", "", 8, 152,
                   "intended leniency: header values are read as far as they match, so the stray ';' and ',' end "
                   "each value and are ignored; the Via keeps no branch"},
        CorpusCase{"rfc4475/TC_CLERR_I.dat", V::ReplyAndDrop, 400, M::INVITE, 0, "", "z9hG4bK-39234-23523", "", 8, 154},
        CorpusCase{"rfc4475/TC_NCL_I.dat", V::Refused},
        CorpusCase{"rfc4475/TC_SCALAR02_V.dat", V::Refused, 0, {}, 0, "", "", "", 0, 0,
                   "refused as a whole (no 400): the CSeq number is beyond 64 bits"},
        CorpusCase{"rfc4475/TC_SCALARLG_V.dat", V::Refused},
        CorpusCase{"rfc4475/TC_QUOTBAL_I.dat", V::Refused},
        CorpusCase{"rfc4475/TC_LTGTRURI_I.dat", V::Refused},
        CorpusCase{"rfc4475/TC_LWSRURI_I.dat", V::Refused},
        CorpusCase{"rfc4475/TC_LWSSTART_V.dat", V::Refused},
        CorpusCase{"rfc4475/TC_TRWS_I.dat", V::Accepted, 0, M::OPTIONS, 0, "sip:remote-target@example.com",
                   "z9hG4bK299342093", "", 238923, 0,
                   "intended leniency: a start rule matches a prefix, so spaces after the version are not read"},
        CorpusCase{"rfc4475/TC_ESCRURI_V.dat", V::Accepted, 0, M::INVITE, 0,
                   "sip:user@example.com?Route=%3Csip:example.com%3E", "z9hG4bKkdjuw", "", 149209342, 150,
                   "accepted as the RFC allows a liberal element to; the URI headers stay in the Request-URI"},
        CorpusCase{"rfc4475/TC_BADDATE_V.dat", V::Accepted, 0, M::INVITE, 0, "", "z9hG4bKkdjuw", "", 1392934, 150,
                   "the Date header is not among the headers read at once"},
        CorpusCase{"rfc4475/TC_REGBADCT_I.dat", V::Accepted, 0, M::REGISTER, 0, "sip:example.com", "z9hG4bKkdjuw", "",
                   1, 0, "intended leniency: the Contact URI without <> is read as an addr-spec and its ';' part as "
                         "header parameters"},
        CorpusCase{"rfc4475/TC_BADASPEC_I.dat", V::Refused},
        CorpusCase{"rfc4475/TC_BADDN_I.dat", V::Refused},
        CorpusCase{"rfc4475/TC_BADVERS_V.dat", V::Accepted, 0, M::OPTIONS, 0, "", "z9hG4bKkdjuw", "", 1, 0,
                   "the grammar takes any SIP version number; no 505"},
        CorpusCase{"rfc4475/TC_MISMATCH01_V.dat", V::Accepted, 0, M::OPTIONS, 0, "", "z9hG4bKkdjuw", "", 8, 0,
                   "start line and CSeq methods are not compared here"},
        CorpusCase{"rfc4475/TC_MISMATCH02_V.dat", V::Accepted, 0, kUnknown, 0, "", "z9hG4bKkdjuw", "", 8, 138,
                   "start line and CSeq methods are not compared here"},
        CorpusCase{"rfc4475/TC_BIGCODE_V.dat", V::Refused},
        // 3.2 to 3.4: well formed (or tolerated) messages; the semantics belong to the user agent.
        CorpusCase{"rfc4475/TC_BADBRANCH_V.dat", V::Accepted, 0, M::OPTIONS, 0, "", "z9hG4bK", "", 8, 0},
        CorpusCase{"rfc4475/TC_INSUF_I.dat", V::SilentDrop, 0, M::INVITE, 0, "", "z9hG4bKkdj.insuf", "", 193942, 152,
                   "missing Call-ID, From and To: dropped without the 400 the RFC suggests"},
        CorpusCase{"rfc4475/TC_UNKSCM_V.dat", V::Accepted, 0, M::OPTIONS, 0, "-", "z9hG4bKkdjuw39234", "", 3923423, 0,
                   "the Request-URI is no SIP URI (no ruri); the user agent answers 416"},
        CorpusCase{"rfc4475/TC_NOVELSC_V.dat", V::Accepted, 0, M::OPTIONS, 0, "-", "z9hG4bKkdjuw39234", "", 3923423, 0},
        CorpusCase{"rfc4475/TC_UNKSM2_V.dat", V::Refused, 0, {}, 0, "", "", "", 0, 0,
                   "a To that is no SIP URI does not parse: dropped instead of answered 400"},
        CorpusCase{"rfc4475/TC_BEXT01_V.dat", V::Accepted, 0, M::OPTIONS, 0, "", "z9hG4bKkdjuw", "", 8, 0},
        CorpusCase{"rfc4475/TC_INVUT_V.dat", V::Accepted, 0, M::INVITE, 0, "", "z9hG4bKkdjuw", "", 235448, 40},
        CorpusCase{"rfc4475/TC_REGAUT01_V.dat", V::Accepted, 0, M::REGISTER, 0, "", "z9hG4bKkdjuw", "", 9338, 0},
        CorpusCase{"rfc4475/TC_MULTI01_I.dat", V::Accepted, 0, M::INVITE, 0, "", "z9hG4bKkdjuw",
                   "multi01.98asdh@192.0.2.2", 59, 154,
                   "a repeated single-value header replaces the earlier one; no 400"},
        CorpusCase{"rfc4475/TC_MCL01_I.dat", V::Accepted, 0, M::OPTIONS, 0, "", "z9hG4bK293423", "", 15932, 67,
                   "the second Content-Length replaces the first; the body is kept whole and a warning logged"},
        CorpusCase{"rfc4475/TC_BCAST_V.dat", V::SilentDrop, 0, std::nullopt, 200, "", "z9hG4bK1324923", "", 35, 154},
        CorpusCase{"rfc4475/TC_ZEROMF_V.dat", V::Accepted, 0, M::OPTIONS, 0, "", "z9hG4bKkdjuw2349i", "", 39234321, 0},
        CorpusCase{"rfc4475/TC_CPARAM01_V.dat", V::Accepted, 0, M::REGISTER, 0, "", "z9hG4bKkdjuw", "", 2, 0},
        CorpusCase{"rfc4475/TC_CPARAM02_V.dat", V::Accepted, 0, M::REGISTER, 0, "", "z9hG4bKkdjuw", "", 3, 0},
        CorpusCase{"rfc4475/TC_REGESCRT_V.dat", V::Accepted, 0, M::REGISTER, 0, "", "z9hG4bKkdjuw", "", 14398234, 0},
        CorpusCase{"rfc4475/TC_SDP01_V.dat", V::Accepted, 0, M::INVITE, 0, "", "z9hG4bKkdjuw", "", 8, 150},
        CorpusCase{"rfc4475/TC_INV2543_I.dat", V::Accepted, 0, M::INVITE, 0, "sip:UserB@example.com", "-", "", 56, 105},
        CorpusCase{"rfc4475/TC_TEST_I.dat", V::Refused}));

// The two port files show how the closing bracket decides: in "[2001:db8::10:5070]" the 5070
// belongs to the address, in "[2001:db8::10]:5070" it is the port. Both are well formed, so both
// are accepted, and the text of the Request-URI is what tells them apart.
INSTANTIATE_TEST_SUITE_P(
    Rfc5118, Corpus,
    ::testing::Values(
        CorpusCase{"rfc5118/ipv6-good.dat", V::Accepted, 0, M::REGISTER, 0, "sip:[2001:db8::10]", "z9hG4bKas3-111", "",
                   98176, 0},
        CorpusCase{"rfc5118/ipv6-bad.dat", V::Refused, 0, {}, 0, "", "", "", 0, 0,
                   "an IPv6 address without brackets is no host: dropped instead of answered 400"},
        CorpusCase{"rfc5118/port-ambiguous.dat", V::Accepted, 0, M::REGISTER, 0, "sip:[2001:db8::10:5070]",
                   "z9hG4bKas3-111", "", 98176, 0},
        CorpusCase{"rfc5118/port-unambiguous.dat", V::Accepted, 0, M::REGISTER, 0, "sip:[2001:db8::10]:5070",
                   "z9hG4bKas3-111", "", 98176, 0},
        CorpusCase{"rfc5118/via-received-param-with-delim.dat", V::Accepted, 0, M::BYE, 0, "", "z9hG4bKas3-111", "",
                   321, 0},
        CorpusCase{"rfc5118/via-received-param-no-delim.dat", V::Accepted, 0, M::OPTIONS, 0, "", "z9hG4bKas3", "", 921,
                   0},
        CorpusCase{"rfc5118/ipv6-in-sdp.dat", V::Accepted, 0, M::INVITE, 0, "sip:user@[2001:db8::10]",
                   "z9hG4bKas3-111", "", 8612, 251},
        CorpusCase{"rfc5118/mult-ip-in-header.dat", V::Accepted, 0, M::BYE, 0, "", "z9hG4bKas3-111", "", 89187, 0},
        CorpusCase{"rfc5118/mult-ip-in-sdp.dat", V::Accepted, 0, M::INVITE, 0, "", "z9hG4bKas3-111", "", 8912, 189},
        CorpusCase{"rfc5118/ipv4-mapped-ipv6.dat", V::Accepted, 0, M::INVITE, 0, "", "z9hG4bKbh19", "", 612, 245},
        CorpusCase{"rfc5118/ipv6-bug-abnf-3-colons.dat", V::Refused, 0, {}, 0, "", "", "", 0, 0,
                   "the IPv6 grammar is the corrected one, which has no three colons in a row; RFC 5118 asks to "
                   "tolerate this form"},
        CorpusCase{"rfc5118/ipv6-correct-abnf-2-colons.dat", V::Accepted, 0, M::OPTIONS, 0,
                   "sip:user@[2001:db8::192.0.2.1]", "z9hG4bKas3-111", "", 689, 0}));

// The IPv6 values inside the headers read right.
TEST(Corpus5118, ViaAndContactHostsReadRight) {
  // The table compares a handful of fields per message and no hosts. This test asks for single
  // headers through parseHeader and looks inside the parsed values; one agent serves the three
  // messages.
  FakeUserAgent ua;
  auto m = parseMessage(fixture("rfc5118/mult-ip-in-header.dat"), &ua);
  ASSERT_TRUE(m);
  auto via = m->parseHeader("Via");
  // A parsed value comes in several kinds, so the kind is asserted before data() is dereferenced;
  // the Contact below is a NameAddr and is read through nameAddr() instead.
  ASSERT_TRUE(via && via->kind() == Value::Kind::Data);
  EXPECT_EQ(via->data()->port, std::optional<std::int64_t>(6050));
  // parseHeader gave one value, while getHeaders lists the three Via values of the message.
  EXPECT_EQ(m->getHeaders("Via").size(), 3u);

  auto noDelim = parseMessage(fixture("rfc5118/via-received-param-no-delim.dat"), &ua);
  ASSERT_TRUE(noDelim);
  auto v = noDelim->parseHeader("Via");
  ASSERT_TRUE(v && v->kind() == Value::Kind::Data);
  // The Via host is expected without brackets and its form is told by host_type.
  EXPECT_EQ(v->data()->host, std::optional<std::string>("2001:db8::9:255"));
  EXPECT_EQ(v->data()->host_type, std::optional<std::string>("IPv6"));

  auto good = parseMessage(fixture("rfc5118/ipv6-good.dat"), &ua);
  ASSERT_TRUE(good);
  auto contact = good->parseHeader("Contact");
  ASSERT_TRUE(contact && contact->kind() == Value::Kind::NameAddr);
  // Unlike the Via host above, the host of a URI keeps its brackets, so the two cannot be compared
  // as plain strings.
  EXPECT_EQ(contact->nameAddr()->uri()->host(), "[2001:db8::1]");
}

}  // namespace
}  // namespace varrow::test
