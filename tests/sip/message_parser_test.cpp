// Received messages: framing, folding, compact forms, Content-Length, multi-value headers, lazy header
// parsing, the replies of a request, and the sanity checks with their own replies.

#include "varrow/message/message_parser.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>

#include "message_fakes.h"
#include "varrow/core/errors.h"
#include "varrow/message/heap_sizing.h"
#include "varrow/message/sanity_check.h"

namespace varrow::test {
namespace {

// Each extra header must bring its own CRLF, because the one added after them is the empty line
// that ends the headers. Extra lines come after the standard ones, so a test can repeat a header
// to see a later line replace or join the first. The CSeq stays "7 INVITE" whatever method the
// first line names.
std::string request(const std::string& extraHeaders = "", const std::string& body = "",
                    const std::string& firstLine = "INVITE sip:bob@pbx SIP/2.0") {
  return firstLine + "\r\n" +
         "Via: SIP/2.0/WSS client.invalid;branch=z9hG4bKabc\r\n"
         "From: \"Alice\" <sip:alice@pbx>;tag=ft1\r\n"
         "To: <sip:bob@pbx>\r\n"
         "Call-ID: xyz123@host\r\n"
         "CSeq: 7 INVITE\r\n"
         "Max-Forwards: 70\r\n" +
         extraHeaders + "\r\n" + body;
}

TEST(ParseMessage, RequestFieldsReadAtOnce) {
  FakeUserAgent ua;
  auto m = parseMessage(request("Content-Length: 4\r\n", "v=0\n"), &ua);
  ASSERT_TRUE(m);
  // The parser returns the base type, so the cast also proves that the start line selected the
  // request class; ruri is read through it.
  auto r = std::dynamic_pointer_cast<IncomingRequest>(m);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->method, SipMethod::INVITE);
  EXPECT_EQ(r->ruri->toString(), "sip:bob@pbx");
  EXPECT_EQ(r->via_branch, std::optional<std::string>("z9hG4bKabc"));
  EXPECT_EQ(r->from_tag, std::optional<std::string>("ft1"));
  EXPECT_EQ(r->from->display_name(), std::optional<std::string>("Alice"));
  // The To of request() carries no tag, as in a request outside a dialog, and that must read as
  // absent, not as an empty text.
  EXPECT_FALSE(r->to_tag);
  EXPECT_EQ(r->call_id, "xyz123@host");
  EXPECT_EQ(r->cseq, 7);
  EXPECT_EQ(r->body, "v=0\n");
  EXPECT_EQ(r->ua, &ua);
}

// A status line names no method, so the CSeq has to supply it. It is written in lower case here
// and must still give INVITE.
TEST(ParseMessage, ResponseTakesItsMethodFromCSeq) {
  auto m = parseMessage(
      "SIP/2.0 180 Ringing\r\nVia: SIP/2.0/WSS h;branch=z9hG4bK1\r\nFrom: <sip:a@h>;tag=1\r\nTo: <sip:b@h>;tag=2\r\n"
      "Call-ID: c\r\nCSeq: 1 invite\r\nContent-Length: 0\r\n\r\n",
      nullptr);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->status_code, std::optional<int>(180));
  EXPECT_EQ(m->reason_phrase, std::optional<std::string>("Ringing"));
  EXPECT_EQ(m->method, SipMethod::INVITE);
  EXPECT_EQ(m->to_tag, std::optional<std::string>("2"));
}

// Failure is a null result, not an exception. The rows built with request() already hold a good
// line for several of these headers, so they also show that a bad later line refuses the whole
// message even though a good one came before it.
TEST(ParseMessage, FramingFailures) {
  struct C {
    std::string text;
    const char* what;
  };
  // The oversized numbers have 20 digits, about 10^20, while an unsigned 64-bit number ends near
  // 1.8 * 10^19. They must be refused, not wrapped round or cut to the largest value.
  for (const C& c : {C{"INVITE sip:bob@pbx SIP/2.0", "no CRLF"},
                     C{"HELLO\r\n\r\n", "no start line"},
                     C{"INVITE sip:bob@pbx SIP/2.0\r\nVia: SIP/2.0/UDP h\r\n", "no empty line"},
                     C{"INVITE sip:bob@pbx SIP/2.0\r\nVia: SIP/2.0/UDP h", "last line without CRLF"},
                     C{"INVITE sip:bob@pbx SIP/2.0\r\nNoColonHere\r\n\r\n", "line without colon"},
                     C{request("CSeq: 99999999999999999999 INVITE\r\n"), "CSeq beyond 64 bits"},
                     C{request("Max-Forwards: 99999999999999999999\r\n"), "Max-Forwards beyond 64 bits"},
                     C{request("Content-Length: 99999999999999999999\r\n"), "Content-Length beyond 64 bits"},
                     C{request("Session-Expires: 99999999999999999999\r\n"), "Session-Expires beyond 64 bits"},
                     C{request("From: garbage\r\n"), "malformed From"},
                     C{"SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP\r\nCSeq: 1 BYE\r\n\r\n", "Via without a host"},
                     C{"SIP/2.0 200 OK\r\nVia: garbage\r\n\r\n", "Via that is no Via"},
                     C{request("CSeq: seven INVITE\r\n"), "CSeq without a number"},
                     C{request("Call-ID: @@\r\n"), "Call-ID that is no word"},
                     C{request("Content-Type: /sdp\r\n"), "Content-Type without a type"},
                     C{request("Contact: tel:+1\r\n"), "Contact that is no SIP URI"}}) {
    EXPECT_FALSE(parseMessage(c.text, nullptr)) << c.what;
  }
}

// A length of 0 empties the body whatever follows. The other rows keep everything after the empty
// line: a length of 3 in front of "abcdef" still yields all six characters, and a length of 10 in
// front of "abc" does not fail the parse.
TEST(ParseMessage, ContentLengthCases) {
  struct C {
    std::string headers, body, expected;
  };
  for (const C& c : {C{"Content-Length: 0\r\n", "trailing", ""}, C{"", "all of it", "all of it"},
                     C{"Content-Length: 3\r\n", "abcdef", "abcdef"},      // shorter: whole rest, warned
                     C{"Content-Length: 10\r\n", "abc", "abc"},           // longer: kept, sanity refuses
                     C{"l: 2\r\n", "\xC3\xA9", "\xC3\xA9"}}) {            // octets, compact form
    auto m = parseMessage(request(c.headers, c.body), nullptr);
    ASSERT_TRUE(m) << c.headers;
    EXPECT_EQ(m->body, c.expected) << c.headers;
  }
}

// A line that starts with a space or a tab continues the one before it. The value keeps the line
// break and the white space as they came, both as raw text and when parsed.
TEST(ParseMessage, FoldedHeaderIsOneHeader) {
  auto m = parseMessage(request("Subject: first\r\n  second\r\nX-Long: a\r\n\tb\r\n"), nullptr);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->getHeader("Subject"), std::optional<std::string>("first\r\n  second"));
  EXPECT_EQ(m->getHeader("x-long"), std::optional<std::string>("a\r\n\tb"));
  auto subject = m->parseHeader("Subject");
  ASSERT_TRUE(subject);
  EXPECT_EQ(*subject, Value("first\r\n  second"));
}

// One message carries the short letters together, so each must reach the field of its long form as
// well as the header list: "x: 90;refresher=uas", for example, has to fill both session_expires
// and its refresher.
TEST(ParseMessage, CompactFormsFileUnderFullNames) {
  auto m = parseMessage(
      "OPTIONS sip:bob@pbx SIP/2.0\r\nv: SIP/2.0/UDP h;branch=z9hG4bKc\r\nf: <sip:a@h>;tag=9\r\nt: sip:b@h\r\n"
      "i: cid\r\nCSeq: 2 OPTIONS\r\nm: <sip:a@h:5060>\r\nc: application/sdp\r\nx: 90;refresher=uas\r\n"
      "o: dialog;id=7\r\nr: <sip:c@h>\r\nl: 0\r\nk: timer\r\n\r\n",
      nullptr);
  ASSERT_TRUE(m);
  for (const char* name : {"Via", "From", "To", "Call-ID", "Contact", "Content-Type", "Session-Expires", "Event",
                           "Refer-To", "Content-Length"})
    EXPECT_TRUE(m->hasHeader(name)) << name;
  EXPECT_EQ(m->via_branch, std::optional<std::string>("z9hG4bKc"));
  EXPECT_EQ(m->session_expires, std::optional<std::int64_t>(90));
  EXPECT_EQ(m->session_expires_refresher, std::optional<std::string>("uas"));
  EXPECT_EQ(m->event->event, std::optional<std::string>("dialog"));
  EXPECT_EQ(m->refer_to->uri()->toString(), "sip:c@h");
  EXPECT_TRUE(m->hasHeader("K"));  // no compact form of ours: filed under its own name
}

// A name written with "_" is no header read at once, yet it is filed under the same canonical name: a later
// line of that header still replaces it or adds to it, and a Content_Length still frames the body.
TEST(ParseMessage, UnderscoredNamesShareTheCanonicalEntries) {
  auto m = parseMessage(
      "INVITE sip:bob@pbx SIP/2.0\r\nCall_ID: first\r\nRecord_Route: <sip:p0;lr>\r\nContent_Length: 0\r\n"
      "Via: SIP/2.0/UDP h;branch=z9hG4bK1\r\nFrom: <sip:a@h>;tag=1\r\nTo: <sip:b@h>\r\nCall-ID: second\r\n"
      "Record-Route: <sip:p1;lr>\r\nCSeq: 1 INVITE\r\n\r\nnot a body",
      nullptr);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->getHeaders("Call-ID"), std::vector<std::string>{"second"});
  EXPECT_EQ(m->call_id, "second");
  EXPECT_EQ(m->getHeaders("Record-Route"), (std::vector<std::string>{"<sip:p0;lr>", "<sip:p1;lr>"}));
  EXPECT_EQ(m->body, "");
}

// Entries are counted by value, not by line. The first Contact line splits at its comma into two
// entries and the second line adds a third, while the Via of request() and the two added here make
// three.
TEST(ParseMessage, MultiValueHeaders) {
  auto m = parseMessage(
      request("Via: SIP/2.0/UDP second;branch=z9hG4bK2\r\nVia: SIP/2.0/UDP third\r\n"
              "Contact: <sip:a@h>;expires=60, \"B\" <sip:b@h>;q=0.5\r\nContact: <sip:c@h>\r\n"
              "Record-Route: <sip:p1;lr>, <sip:p2;lr>\r\nFrom: <sip:second@h>;tag=f2\r\n"),
      nullptr);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->getHeaders("Via").size(), 3u);
  EXPECT_EQ(m->via_branch, std::optional<std::string>("z9hG4bKabc"));  // only the first Via counts
  const auto contacts = m->getHeaders("Contact");
  ASSERT_EQ(contacts.size(), 3u);
  EXPECT_EQ(contacts[0], "<sip:a@h>;expires=60");
  EXPECT_EQ(contacts[1], "\"B\" <sip:b@h>;q=0.5");
  // Index 1 is the second value of the first Contact line. Its own q stays with it, and the
  // expires=60 of its neighbour must not show up on it.
  auto second = m->parseHeader("Contact", 1);
  ASSERT_TRUE(second && second->kind() == Value::Kind::NameAddr);
  EXPECT_EQ(second->nameAddr()->toString(), "\"B\" <sip:b@h>;q=0.5");
  EXPECT_FALSE(second->nameAddr()->hasParam("expires"));
  EXPECT_EQ(m->getHeaders("Record-Route").size(), 2u);
  EXPECT_EQ(m->from_tag, std::optional<std::string>("f2"));  // the later From replaces the first
  EXPECT_EQ(m->getHeaders("From").size(), 1u);
}

// Past the few entries or names a message usually has, lists and maps change how they grow and how they
// find names: order, later values of a repeated parameter and every entry must come through unchanged.
TEST(ParseMessage, ManyLinesNamesAndParametersKeepTheirOrder) {
  constexpr int kCount = 300;
  std::string lines, params, expectedParams;
  std::vector<std::string> routes;
  for (int i = 0; i < kCount; ++i) {
    const std::string n = std::to_string(i);
    routes.push_back("<sip:p" + n + ".h;lr>");
    lines += "Record-Route: <sip:p" + n + ".h;lr>\r\nX-Name-" + n + ": v" + n + "\r\n";
    params += ";p" + n + "=" + n;
    // Parameter names ignore case, so the later ";P20=again" changes the value of p20. The
    // expected text therefore has "again" in twentieth-first position and no second p20 at the
    // end.
    expectedParams += ";p" + n + "=" + (i == 20 ? std::string("again") : n);
  }
  // A parameter given again keeps its first place and takes the later value.
  lines += "Contact: <sip:c@h>" + params + ";P20=again\r\n";
  auto m = parseMessage(request(lines), nullptr);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->getHeaders("Record-Route"), routes);
  // The first, an early and the last name are looked up in lower case, so the search must ignore
  // case however many names are filed.
  for (int i : {0, 17, kCount - 1}) EXPECT_EQ(m->getHeader("x-name-" + std::to_string(i)), "v" + std::to_string(i));
  // The last index, 299, is parsed on request, so entries far down a long list must still lead to
  // their own text.
  auto last = m->parseHeader("Record-Route", kCount - 1);
  ASSERT_TRUE(last && last->kind() == Value::Kind::NameAddr);
  EXPECT_EQ(last->nameAddr()->toString(), routes.back());
  auto contact = m->parseHeader("Contact");
  ASSERT_TRUE(contact && contact->kind() == Value::Kind::NameAddr);
  EXPECT_EQ(contact->nameAddr()->toString(), "<sip:c@h>" + expectedParams);
  EXPECT_EQ(contact->nameAddr()->getParam("p299"), std::optional<std::string>("299"));
}

// Pages the process had to fault in so far.
long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // The counter only grows, so the difference of two readings is the cost of the work between
  // them.
  return usage.ru_minflt;
}

// A large message holds well over a megabyte while it lives. With the heap sized as the program sizes it at
// start-up, once one has been parsed the next ones find that memory still there: parsing them faults in
// (almost) no page, where giving the heap back after every message would fault in hundreds each time.
TEST(ParseMessage, LargeMessagesReuseTheHeapOfTheLastOne) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps freed memory in quarantine";
#endif
  // This has to come before the first large message is freed, since it decides whether that memory
  // stays with the process.
  keepFreedHeapForMessages();
  std::string lines;
  // Each round adds three header lines, so the message has 3000 of them on top of the standard
  // ones.
  for (int i = 0; i < 1000; ++i) {
    const std::string n = std::to_string(i);
    lines += "Record-Route: <sip:p" + n + ".example.com;lr>\r\nContact: <sip:u" + n +
             "@192.0.2.1:5060;transport=tcp>;expires=60\r\nX-Line-" + n + ": value " + n + "\r\n";
  }
  const std::string text = request(lines);
  // This parse warms the heap. Its message is destroyed at the end of the statement, so its memory
  // is free again before the first reading is taken.
  ASSERT_TRUE(parseMessage(text, nullptr));
  const long before = minorFaults();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(parseMessage(text, nullptr));
  // The bound covers all five parses together, fewer than 20 faults for each on average, which
  // leaves room for a few stray pages but not for a heap that is fetched anew each time.
  EXPECT_LT(minorFaults() - before, 100);
}

// "*" is a well-formed Contact value with no entries: the message stands, and nothing is filed for it.
TEST(ParseMessage, StarContactFilesNoEntry) {
  // The second spelling has the compact name and blanks on both sides of the star, which must not
  // change the result.
  for (const char* star : {"Contact: *\r\n", "m:  * \r\n"}) {
    SCOPED_TRACE(star);
    auto alone = parseMessage(request(star, "", "REGISTER sip:pbx SIP/2.0"), nullptr);
    ASSERT_TRUE(alone);
    EXPECT_TRUE(alone->getHeaders("Contact").empty());
    // A star after a real Contact must neither add an entry nor clear the one already filed, and
    // index 0 must still lead to the address.
    auto after = parseMessage(request(std::string("Contact: <sip:a@h>\r\n") + star, "", "REGISTER sip:pbx SIP/2.0"),
                              nullptr);
    ASSERT_TRUE(after);
    ASSERT_EQ(after->getHeaders("Contact"), std::vector<std::string>{"<sip:a@h>"});
    auto first = after->parseHeader("Contact");
    ASSERT_TRUE(first && first->kind() == Value::Kind::NameAddr);
    EXPECT_EQ(first->nameAddr()->toString(), "<sip:a@h>");
  }
}

// The whole Via line is swapped for one that holds two values. The branch must come from the value
// before the comma; taking the last one, "z9hG4bKlower", would match the answer to the wrong hop.
TEST(ParseMessage, CommaJoinedViaYieldsTheTopmostBranch) {
  std::string text = request();
  const std::string via = "Via: SIP/2.0/WSS client.invalid;branch=z9hG4bKabc";
  text.replace(text.find(via), via.size(), "Via: SIP/2.0/UDP a;branch=z9hG4bKtop, SIP/2.0/UDP b;branch=z9hG4bKlower");
  auto m = parseMessage(text, nullptr);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->via_branch, std::optional<std::string>("z9hG4bKtop"));
}

// A method outside the known set does not fail the parse. The CSeq still says INVITE here, so the
// empty method also shows that a request, unlike a response, does not borrow its method from
// there.
TEST(ParseMessage, UnknownMethodHasNoMethodValue) {
  auto m = parseMessage(request("", "", "PUBLISH sip:bob@pbx SIP/2.0"), nullptr);
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->method);
}

// Header texts belong to the message: neither the buffer it was parsed from nor a value handed to
// addHeader or setHeader needs to outlive the call.
TEST(IncomingMessageHeaders, TextsOutliveTheirSource) {
  std::string text = request(
      "Contact: <sip:alice@192.0.2.4:5060;transport=tcp>;expires=60\r\n"
      "X-Long: a value too long to be kept inside a small string\r\n");
  auto m = parseMessage(text, nullptr);
  ASSERT_TRUE(m);
  // The buffer is overwritten before it is released, so a header that still pointed into it would
  // read as '#' characters and fail the comparisons below.
  std::fill(text.begin(), text.end(), '#');
  text.clear();
  text.shrink_to_fit();
  {
    std::string added = "another value too long to be kept inside a small string";
    m->addHeader("x-long", added);
    std::string set = "a replacement too long to be kept inside a small string";
    m->setHeader("contact", set);
    // Assigning the same length reuses the string's own storage, so a view kept by the message
    // would now see '#' in place of the old text.
    added.assign(added.size(), '#');
    set.assign(set.size(), '#');
  }
  // The names were given in lower case: addHeader put its value behind the one from the wire,
  // while setHeader replaced the Contact.
  EXPECT_EQ(m->getHeaders("X-Long"),
            (std::vector<std::string>{"a value too long to be kept inside a small string",
                                      "another value too long to be kept inside a small string"}));
  EXPECT_EQ(m->getHeader("Contact"),
            std::optional<std::string>("a replacement too long to be kept inside a small string"));
  EXPECT_EQ(m->getHeader("Via"), std::optional<std::string>("SIP/2.0/WSS client.invalid;branch=z9hG4bKabc"));
  EXPECT_EQ(m->getHeader("From"), std::optional<std::string>("\"Alice\" <sip:alice@pbx>;tag=ft1"));
}

// The header map keeps views of its names: a name that had to be put in canonical form (from the wire or by
// hand), or that was given in a buffer that goes away, must be the message's own copy.
TEST(IncomingMessageHeaders, NamesOutliveTheirSource) {
  // Neither name is in canonical form: one needs capitals after each hyphen, the other has too
  // many. The message therefore cannot simply point at the bytes it was parsed from.
  std::string text = request("x-lower-case-name: 1\r\nSUBJECT: loud\r\n");
  auto m = parseMessage(text, nullptr);
  ASSERT_TRUE(m);
  text.assign(text.size(), '#');
  {
    std::string added = "x-added-by-hand-with-a-long-name";
    m->addHeader(added, "2");
    std::string set = "p-asserted-identity";
    m->setHeader(set, "<sip:alice@pbx>");
    // This spelling is already canonical and must land in the entry made from the lower-case one
    // above, giving that name the values "2" and "3".
    std::string again = "X-Added-By-Hand-With-A-Long-Name";
    m->addHeader(again, "3");
    added.assign(added.size(), '#');
    set.assign(set.size(), '#');
    again.assign(again.size(), '#');
  }
  // Enough further names to move the map's entries to a larger block.
  for (int i = 0; i < 40; ++i) m->addHeader("x-more-" + std::to_string(i), "v");
  // Walking the map gives the names in the order they first appeared: the six of request(), the
  // two from the wire, then the two added by hand. The 40 further names follow and are not
  // compared.
  std::vector<std::string> names;
  for (const auto& [name, entries] : m->headers) names.emplace_back(name);
  const std::vector<std::string> expectedStart = {"Via",   "From",    "To",     "Call-ID",           "CSeq",
                                                  "Max-Forwards", "X-Lower-Case-Name", "Subject",
                                                  "X-Added-By-Hand-With-A-Long-Name", "P-Asserted-Identity"};
  // Without this check the range below could run past the end of a list that came out too short.
  ASSERT_GE(names.size(), expectedStart.size());
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + expectedStart.size()), expectedStart);
  EXPECT_EQ(m->getHeader("X-Lower-Case-Name"), std::optional<std::string>("1"));
  EXPECT_EQ(m->getHeader("subject"), std::optional<std::string>("loud"));
  EXPECT_EQ(m->getHeaders("x-added-by-hand-with-a-long-name"), (std::vector<std::string>{"2", "3"}));
  EXPECT_EQ(m->getHeader("P-Asserted-Identity"), std::optional<std::string>("<sip:alice@pbx>"));
  EXPECT_EQ(m->getHeader("X-More-39"), std::optional<std::string>("v"));
  m->setHeader("subject", "quiet");  // an existing name keeps its place
  EXPECT_EQ(m->getHeaders("Subject"), std::vector<std::string>{"quiet"});
}

// Via, Call-ID, Content-Type and CSeq give the message its fields as they are filed; their values are
// parsed when asked for and give the records and texts the rules give.
TEST(IncomingMessageHeaders, FieldHeadersParseWhenAskedFor) {
  auto m = parseMessage(
      request("Via: SIP/2.0/UDP 192.0.2.7:5070;received=198.51.100.1;branch=z9hG4bKsecond\r\n"
              "Content-Type: application/sdp\r\n"),
      nullptr);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->via_branch, std::optional<std::string>("z9hG4bKabc"));  // the topmost Via's
  EXPECT_EQ(m->cseq, 7);
  EXPECT_EQ(m->call_id, "xyz123@host");
  // Index 0 is the client's own Via from request(); the one added in this test is index 1.
  auto via = m->parseHeader("Via");
  ASSERT_TRUE(via && via->kind() == Value::Kind::Data);
  EXPECT_EQ(via->data()->branch, std::optional<std::string>("z9hG4bKabc"));
  EXPECT_EQ(via->data()->host, std::optional<std::string>("client.invalid"));
  EXPECT_EQ(via->data()->protocol, std::optional<std::string>("SIP"));
  auto second = m->parseHeader("Via", 1);
  ASSERT_TRUE(second && second->kind() == Value::Kind::Data);
  EXPECT_EQ(second->data()->host, std::optional<std::string>("198.51.100.1"));
  EXPECT_EQ(second->data()->port, std::optional<std::int64_t>(5070));
  EXPECT_EQ(second->data()->branch, std::optional<std::string>("z9hG4bKsecond"));
  auto cseq = m->parseHeader("CSeq");
  ASSERT_TRUE(cseq && cseq->kind() == Value::Kind::Data);
  EXPECT_EQ(cseq->data()->cseq, std::optional<std::int64_t>(7));
  EXPECT_EQ(cseq->data()->method(), std::optional<SipMethod>(SipMethod::INVITE));
  // These two headers parse to plain text, not to a record with fields, so they compare directly
  // with a text value.
  EXPECT_EQ(m->parseHeader("Call-ID"), std::optional<Value>(Value("xyz123@host")));
  EXPECT_EQ(m->parseHeader("Content-Type"), std::optional<Value>(Value("application/sdp")));
  // Asked again, the same record.
  EXPECT_EQ(m->parseHeader("Via")->data(), via->data());

  // The branch stands behind another parameter, so it has to be found by name and not by position.
  // The method in the CSeq is in lower case again.
  auto response = parseMessage(
      "SIP/2.0 180 Ringing\r\nVia: SIP/2.0/WSS client.invalid;rport=5;branch=z9hG4bKr\r\n"
      "From: <sip:a@h>;tag=1\r\nTo: <sip:b@h>;tag=2\r\nCall-ID: c1\r\nCSeq: 12 bye\r\n\r\n",
      nullptr);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->method, std::optional<SipMethod>(SipMethod::BYE));
  EXPECT_EQ(response->cseq, 12);
  EXPECT_EQ(response->via_branch, std::optional<std::string>("z9hG4bKr"));
  // A Via without a branch is still well formed: the message parses and the branch is simply
  // absent.
  auto noBranch = parseMessage(
      "SIP/2.0 100 Trying\r\nVia: SIP/2.0/UDP h\r\nFrom: <sip:a@h>;tag=1\r\nTo: <sip:b@h>\r\n"
      "Call-ID: c1\r\nCSeq: 1 INVITE\r\n\r\n",
      nullptr);
  ASSERT_TRUE(noBranch);
  EXPECT_FALSE(noBranch->via_branch);
}

// The arena hands out aligned blocks that never overlap, from its inline block through chunks of the heap,
// a block larger than any chunk so far included.
TEST(MessageArena, BlocksAreAlignedAndApart) {
  struct Block {
    unsigned char* at;
    std::size_t size;
  };
  MessageArena arena;
  std::vector<Block> blocks;
  // Sizes and alignments pair up by index. Small odd sizes come before aligned requests so that
  // padding is needed, and the 100000-byte block arrives when only smaller ones have been asked
  // for.
  const std::size_t sizes[] = {1, 7, 64, 300, 13, 5000, 2, 100000, 48, 3};
  const std::size_t alignments[] = {1, 8, 16, 8, 1, 16, 2, 8, 16, 4};
  // Twenty rounds of ten make 200 blocks, about 2.1 million bytes in all.
  for (int round = 0; round < 20; ++round)
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
      auto* at = static_cast<unsigned char*>(arena.allocate(sizes[i], alignments[i]));
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(at) % alignments[i], 0u) << sizes[i];
      // Each block is filled with its own number. With 200 blocks the remainder by 251 never
      // wraps, so no two blocks share a fill value.
      std::memset(at, static_cast<int>(blocks.size() % 251), sizes[i]);
      blocks.push_back({at, sizes[i]});
    }
  // The contents are checked only after the last allocation, because an overlap shows when a later
  // block has written over an earlier one. It also proves that growing the arena leaves older
  // blocks where they were.
  for (std::size_t b = 0; b < blocks.size(); ++b)
    for (std::size_t i = 0; i < blocks[b].size; ++i) ASSERT_EQ(blocks[b].at[i], b % 251) << b;
}

// The second Subscription-State is malformed, yet the message parses: this header is only examined
// when someone asks for its value, unlike those whose errors refuse the message at once.
TEST(IncomingMessageHeaders, LazyParsing) {
  auto m = parseMessage(
      request("Subscription-State: active;expires=60\r\nSubscription-State: ;bad\r\nX-Thing: 1\r\n"
              "Allow-Events: Dialog, presence\r\n"),
      nullptr);
  ASSERT_TRUE(m);
  auto state = m->parseHeader("subscription-state");
  ASSERT_TRUE(state && state->kind() == Value::Kind::Data);
  EXPECT_EQ(state->data()->state, std::optional<std::string>("active"));
  EXPECT_EQ(state->data()->expires, std::optional<std::int64_t>(60));
  // The same entry gives the same object again.
  EXPECT_EQ(m->parseHeader("Subscription-State")->data(), state->data());
  // A malformed entry gives nothing and is removed.
  EXPECT_FALSE(m->parseHeader("Subscription-State", 1));
  // Asking for the bad entry shortened the list from two to one, so indexes taken before such a
  // call may no longer fit.
  EXPECT_EQ(m->getHeaders("Subscription-State").size(), 1u);
  // An index past the end and a name that was never received both give nothing, just as a
  // malformed entry does.
  EXPECT_FALSE(m->parseHeader("Subscription-State", 5));
  EXPECT_FALSE(m->parseHeader("X-Missing"));
  // A header the grammar has no rule for: nothing, and no error.
  EXPECT_FALSE(m->parseHeader("X-Thing"));
  // The raw text is still there, so a header without a rule is kept, where a malformed one was
  // dropped.
  EXPECT_EQ(m->getHeader("X-Thing"), std::optional<std::string>("1"));
  EXPECT_TRUE(m->parseHeader("Allow-Events"));
}

TEST(IncomingRequestReply, HeaderOrderTagsAndCapabilities) {
  FakeUserAgent ua;
  auto m = std::dynamic_pointer_cast<IncomingRequest>(
      parseMessage(request("Record-Route: <sip:p1;lr>\r\nRecord-Route: <sip:p2;lr>\r\n"), &ua));
  ASSERT_TRUE(m);
  auto tx = std::make_shared<FakeServerTransaction>();
  m->server_transaction = tx;
  bool succeeded = false;
  // With no reason given, the standard phrase "Ringing" is filled in. The fake transaction
  // confirms at once, so the flag can be checked straight away.
  m->reply(180, std::nullopt, {"Contact: <sip:me@h>"}, std::nullopt, [&] { succeeded = true; });
  ASSERT_EQ(tx->responses.size(), 1u);
  EXPECT_TRUE(succeeded);
  const std::string& text = tx->responses[0].second;
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // test. It fixes the order: status line, the Record-Route lines as received, then Via.
  EXPECT_EQ(text.rfind("SIP/2.0 180 Ringing\r\nRecord-Route: <sip:p1;lr>\r\nRecord-Route: <sip:p2;lr>\r\nVia: ", 0), 0u)
      << text;
  // The request came without a To tag, so the reply adds one of its own; its value is not known in
  // advance and only its presence is checked.
  const auto tagAt = text.find("To: <sip:bob@pbx>;tag=");
  ASSERT_NE(tagAt, std::string::npos);
  EXPECT_NE(text.find("Contact: <sip:me@h>\r\nSupported: timer,ice,replaces,outbound\r\nContent-Length: 0\r\n\r\n"),
            std::string::npos)
      << text;

  // Each reply is appended to the same list, so the indexes below follow the order of the calls. A
  // refusal sets up no dialog and does not repeat the Record-Route lines.
  m->reply(486);
  EXPECT_EQ(tx->responses[1].second.find("Record-Route"), std::string::npos);
  m->reply(100);
  // A 100 leaves the To as it came, without the tag that the 180 above added.
  EXPECT_NE(tx->responses[2].second.find("To: <sip:bob@pbx>\r\n"), std::string::npos);

  // Once the message has a tag of its own, a reply uses exactly that one.
  m->to_tag = "mine";
  m->reply(200, std::nullopt, {}, std::string("v=0 \xC3\xA9"));
  const std::string& ok = tx->responses[3].second;
  EXPECT_NE(ok.find("To: <sip:bob@pbx>;tag=mine\r\n"), std::string::npos);
  // The length counts octets: "v=0 " is four and the accented letter takes two in UTF-8, so 6 and
  // not 5. A body given without a type goes out as application/sdp.
  EXPECT_NE(ok.find("Content-Type: application/sdp\r\nContent-Length: 6\r\n\r\nv=0 \xC3\xA9"), std::string::npos);
}

// Codes 99 and 700 lie just outside the valid range of 100 to 699. A line break inside a reason or
// an extra header would start a header line of its own in the reply, so the call throws instead of
// building the text.
TEST(IncomingRequestReply, RefusesBadCodesAndLineBreaks) {
  auto m = std::dynamic_pointer_cast<IncomingRequest>(parseMessage(request(), nullptr));
  ASSERT_TRUE(m);
  m->server_transaction = std::make_shared<FakeServerTransaction>();
  EXPECT_THROW(m->reply(99), TypeError);
  EXPECT_THROW(m->reply(700), TypeError);
  EXPECT_THROW(m->reply(400, std::string("Bad\r\nInjected: 1")), TypeError);
  EXPECT_THROW(m->reply(400, std::nullopt, {"X-A: 1\r\nX-B: 2"}), TypeError);
}

TEST(IncomingRequestReply, OptionsAndErrorCapabilities) {
  auto options = std::dynamic_pointer_cast<IncomingRequest>(
      parseMessage(request("", "", "OPTIONS sip:bob@pbx SIP/2.0"), nullptr));
  auto tx = std::make_shared<FakeServerTransaction>();
  options->server_transaction = tx;
  options->reply(200);
  // A 200 to OPTIONS names both the methods and the body types that are accepted, and its
  // Supported lists just "outbound", where the 180 to an INVITE above lists four.
  EXPECT_NE(tx->responses[0].second.find("Allow: INVITE,ACK,CANCEL,BYE,UPDATE,MESSAGE,OPTIONS,REFER,INFO,NOTIFY\r\n"
                                         "Accept: application/sdp, application/dtmf-relay\r\nSupported: outbound\r\n"),
            std::string::npos);
  auto message = std::dynamic_pointer_cast<IncomingRequest>(
      parseMessage(request("", "", "MESSAGE sip:bob@pbx SIP/2.0"), nullptr));
  message->server_transaction = tx;
  // A 405 has to say which methods are allowed but says nothing about body types. Both requests
  // share one transaction, so this reply is the second entry.
  message->reply(405);
  EXPECT_NE(tx->responses[1].second.find("Allow: "), std::string::npos);
  EXPECT_EQ(tx->responses[1].second.find("Accept: "), std::string::npos);
}

// No server transaction is set here: reply_sl writes the finished text straight to the transport.
// The reply still gets a To tag, and its headers go from CSeq directly to Content-Length, with no
// Supported between them.
TEST(IncomingRequestReply, StatelessReply) {
  FakeTransport transport;
  auto m = std::dynamic_pointer_cast<IncomingRequest>(parseMessage(request(), nullptr));
  m->transport = &transport;
  m->reply_sl(404);
  ASSERT_EQ(transport.sent.size(), 1u);
  const std::string& t = transport.sent[0];
  EXPECT_EQ(t.rfind("SIP/2.0 404 Not Found\r\nVia: SIP/2.0/WSS client.invalid;branch=z9hG4bKabc\r\nTo: <sip:bob@pbx>;tag=",
                    0),
            0u);
  EXPECT_NE(t.find("\r\nFrom: \"Alice\" <sip:alice@pbx>;tag=ft1\r\nCall-ID: xyz123@host\r\nCSeq: 7 INVITE\r\n"
                   "Content-Length: 0\r\n\r\n"),
            std::string::npos);
}

// ---- Sanity checks.

struct SanityCase {
  std::string what;
  std::string text;
  // A message can fail and still get no reply; such a row has false here and 0 below, and stands
  // for one that is dropped silently.
  bool passes;
  int reply;  // 0: none
};

class Sanity : public ::testing::TestWithParam<SanityCase> {};

// Every row must survive parsing first, since these checks concern faults that the parser lets
// through. A row with a reply must be built on request(), because the expected CSeq is "7 INVITE".
TEST_P(Sanity, ChecksAndReplies) {
  const SanityCase& c = GetParam();
  FakeUserAgent ua;
  FakeTransport transport;
  auto m = parseMessage(c.text, &ua);
  ASSERT_TRUE(m) << c.what;
  EXPECT_EQ(sanityCheck(*m, &ua, &transport), c.passes) << c.what;
  if (c.reply == 0) {
    EXPECT_TRUE(transport.sent.empty()) << c.what;
    return;
  }
  ASSERT_EQ(transport.sent.size(), 1u) << c.what;
  const std::string& r = transport.sent[0];
  EXPECT_EQ(r.rfind("SIP/2.0 " + std::to_string(c.reply) + " ", 0), 0u) << r;
  // The empty line directly after the CSeq shows that it is the last header. These replies are
  // built apart from reply() and reply_sl(), and carry no Content-Length.
  EXPECT_NE(r.find("\r\nCSeq: 7 INVITE\r\n\r\n"), std::string::npos) << r;
  EXPECT_EQ(r.find("Content-Length"), std::string::npos) << r;
}

// Only the value after "To: " changes, so the rest of the message stays valid and a refusal can be
// put down to the new To.
std::string withTo(const std::string& to) {
  std::string t = request();
  return t.replace(t.find("To: <sip:bob@pbx>"), std::string("To: <sip:bob@pbx>").size(), "To: " + to);
}

std::string withCallId(const std::string& callId) {
  std::string t = request();
  return t.replace(t.find("xyz123@host"), std::string("xyz123@host").size(), callId);
}

// The fake user agent's Call-ID prefix is "abcde", so "abcde123" looks like a call of our own
// coming back and gets 482, unless a To tag places it in a dialog. "abc" is shorter than the
// prefix and cannot match. A body of 150 octets against a length of 200 gets 400 in a request, but
// a short response is dropped without a reply.
INSTANTIATE_TEST_SUITE_P(
    Table, Sanity,
    ::testing::Values(
        SanityCase{"plain request", request(), true, 0},
        SanityCase{"sips To", withTo("<sips:bob@pbx>"), false, 416},
        SanityCase{"own Call-ID out of dialog", withCallId("abcde123"), false, 482},
        SanityCase{"own Call-ID in dialog", [] {
                     std::string t = withCallId("abcde123");
                     // 17 is the length of the text being replaced, "To: <sip:bob@pbx>".
                     return t.replace(t.find("To: <sip:bob@pbx>"), 17, "To: <sip:bob@pbx>;tag=x");
                   }(), true, 0},
        SanityCase{"short Call-ID never matches", withCallId("abc"), true, 0},
        SanityCase{"body shorter than Content-Length", request("Content-Length: 200\r\n", std::string(150, 'x')), false,
                   400},
        SanityCase{"no CSeq", "OPTIONS sip:b@h SIP/2.0\r\nVia: SIP/2.0/UDP h\r\nFrom: <sip:a@h>;tag=1\r\n"
                              "To: <sip:b@h>\r\nCall-ID: c\r\n\r\n", false, 0},
        SanityCase{"response with two Vias",
                   "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP a\r\nVia: SIP/2.0/UDP b\r\nFrom: <sip:a@h>;tag=1\r\n"
                   "To: <sip:b@h>;tag=2\r\nCall-ID: c\r\nCSeq: 1 INVITE\r\n\r\n", false, 0},
        SanityCase{"response body shorter than Content-Length",
                   "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP a\r\nFrom: <sip:a@h>;tag=1\r\nTo: <sip:b@h>;tag=2\r\n"
                   "Call-ID: c\r\nCSeq: 1 INVITE\r\nContent-Length: 200\r\n\r\nshort", false, 0},
        SanityCase{"good response",
                   "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP a\r\nFrom: <sip:a@h>;tag=1\r\nTo: <sip:b@h>;tag=2\r\n"
                   "Call-ID: c\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n", true, 0}));

TEST(SanityMerged, RetransmissionDroppedSilentlyAndMergedRequestAnswered482) {
  FakeUserAgent ua;
  FakeTransport transport;
  auto live = std::dynamic_pointer_cast<IncomingRequest>(parseMessage(request(), &ua));
  ASSERT_TRUE(live);
  // The branch and the request are set together because the fake answers two separate questions
  // from them; both are needed to look like one live INVITE transaction.
  ua.inviteBranches = {"z9hG4bKabc"};
  ua.inviteRequests = {live};

  // The same text again has the same branch, so it is a retransmission: it is refused, but the
  // transaction already exists and no reply is sent.
  auto again = parseMessage(request(), &ua);
  EXPECT_FALSE(sanityCheck(*again, &ua, &transport));
  EXPECT_TRUE(transport.sent.empty());

  std::string forked = request();
  // Only the branch changes; Call-ID, From tag and CSeq stay equal. That is the same request
  // arriving by another path, which must be answered and not dropped. Both branches are 10
  // characters long.
  forked.replace(forked.find("z9hG4bKabc"), 10, "z9hG4bKnew");
  auto merged = parseMessage(forked, &ua);
  EXPECT_FALSE(sanityCheck(*merged, &ua, &transport));
  ASSERT_EQ(transport.sent.size(), 1u);
  EXPECT_EQ(transport.sent[0].rfind("SIP/2.0 482 Loop Detected\r\n", 0), 0u);

  // A non-INVITE request is compared with non-INVITE transactions only.
  auto options = parseMessage(request("", "", "OPTIONS sip:bob@pbx SIP/2.0"), &ua);
  // This request shares its branch, Call-ID and From tag with the live INVITE, and passes because
  // the fake's non-INVITE lists are empty.
  EXPECT_TRUE(sanityCheck(*options, &ua, &transport));
}

}  // namespace
}  // namespace varrow::test
