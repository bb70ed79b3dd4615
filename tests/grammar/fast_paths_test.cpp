// The grammar's and the message parser's fast paths against the plain rule path on the stored corpus: the
// fuzz seeds as the fuzz target reads them, and every RFC 4475 / RFC 5118 message whole, plus its start
// line and each header value from every start rule. Both paths must give the same value, record, cursor
// and report.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fast_path_check.h"
#include "support/test_environment.h"
#include "varrow/core/logger.h"
#include "varrow/grammar_parser/grammar_parser.h"
#include "varrow/uri/name_addr_header.h"

namespace varrow::test {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& file) {
  // Binary mode keeps each CRLF as stored, on which the message syntax and linesOf depend.
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// An empty extension accepts every regular file; otherwise it is given with its dot, as
// path::extension returns it. A missing directory throws from the iterator.
std::vector<fs::path> filesUnder(const std::string& relative, const std::string& extension) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(tolvane::test::sourceDir()) / relative))
    if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension))
      files.push_back(entry.path());
  // Directory iteration has no specified order; sorting makes the divergences printed in full the
  // same ones on every run.
  std::sort(files.begin(), files.end());
  return files;
}

// The start line and each header line's value (folded lines kept as received) of a message's text.
std::vector<std::string> linesOf(const std::string& message) {
  std::vector<std::string> lines;
  const std::size_t headEnd = message.find("\r\n\r\n");
  // Without a blank line headEnd is npos, and substr then takes the whole message as the head.
  const std::string head = message.substr(0, headEnd);
  std::size_t pos = 0;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    // A line break followed by a space or tab continues the line. In "Via: a\r\n b\r\nTo: c" the
    // first break is at 6, the byte at 8 is a space, so the search resumes there and the line ends
    // at 10. The bound is tested before the byte is read.
    while (end != std::string::npos && end + 2 < head.size() && (head[end + 2] == ' ' || head[end + 2] == '\t'))
      end = head.find("\r\n", end + 2);
    if (end == std::string::npos) end = head.size();
    const std::string line = head.substr(pos, end - pos);
    const std::size_t colon = line.find(':');
    // The first line is kept whole even though it may contain a colon, as in "INVITE sip:bob@h
    // SIP/2.0".
    if (lines.empty() || colon == std::string::npos) {
      lines.push_back(line);
    } else {
      // A header with nothing but blanks after its colon yields an empty string, which is still
      // tried as a value.
      const std::size_t value = line.find_first_not_of(" \t", colon + 1);
      lines.push_back(value == std::string::npos ? std::string() : line.substr(value));
    }
    // After the last line this lands beyond the head's size, which ends the loop.
    pos = end + 2;
  }
  return lines;
}

// Drops log output while a test runs and keeps count of the divergences, so that one faulty path
// does not flood the report.
class FastPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    // setSink hands back the sink it replaces; it is kept because the logger outlives the test and
    // must get it back.
    saved_ = logger().setSink([](const LogEvent&) {});
  }
  void TearDown() override {
    // With five or fewer, each divergence already has a failure of its own, so the total would add
    // nothing.
    if (failures_ > 5) ADD_FAILURE() << failures_ << " divergences in all";
    logger().setSink(saved_);
  }

  // Reports a divergence; the first few in full, the rest only counted.
  void check(const std::string& divergence) {
    if (divergence.empty()) return;
    // ADD_FAILURE does not end the test, so the remaining inputs are still compared and counted.
    if (++failures_ <= 5) ADD_FAILURE() << divergence;
  }

 private:
  int failures_ = 0;
  LogSink saved_;
};

TEST_F(FastPaths, FuzzSeedsGiveTheSameOutcome) {
  const auto seeds = filesUnder("tests/grammar/fuzz_seeds", "");
  // Without this an empty directory would pass, as the loop would have nothing to compare.
  ASSERT_FALSE(seeds.empty());
  for (const fs::path& seed : seeds) check(fuzzInputDivergence(contents(seed)));
}

TEST_F(FastPaths, CorpusMessagesGiveTheSameMessage) {
  const auto messages = filesUnder("tests/sip/fixtures", ".dat");
  ASSERT_GT(messages.size(), 50u);
  for (const fs::path& file : messages) check(messageDivergence(contents(file)));
}

// Address values around the edges of the shape the message parser reads whole (rules_whole_values.cpp):
// each header line in a message of its own, both ways.
TEST_F(FastPaths, AddressValuesGiveTheSameMessage) {
  // Mostly small departures from a plain bracketed address: a blank before the semicolon, a
  // repeated or valueless tag, an escape in the user part, URI headers, text after the bracket, an
  // expires too large for 64 bits.
  const char* const addresses[] = {
      "<sip:alice@pbx.example.com>",
      "\"Alice Example\" <sip:+15551234567@pbx.example.com;user=phone>",
      "Alice  Example <SIP:Alice@PBX.Example.COM:5061;Transport=TCP;lr;maddr=x>",
      "sales <sips:bob@[2001:db8::44]:5061>",
      "sip <sip:bob@h>",
      "<sip:%61lice@h>",
      "<sip:alice:secret@h>",
      "<sip:h:5060>",
      "<sip:a@192.0.2.4;a=1;b;c=2;d;e;f;g;h;i>",
      "<sip:a@h?subject=x>",
      "<sip:a@h >",
      "<sip:a@h> ;tag=1",
      "  <sip:a@h>",
      "sip:alice@h;tag=1",
      "SIPS:alice@h",
      "\"A \\\"quoted\\\" name\" <sip:a@h>",
      "<sip:a@h>;tag=1;TAG=2",
      "<sip:a@h>;Tag=\"q\"",
      "<sip:a@h>;tag;tag=2",
      "<sip:a@h>;x=1;X=2;tag=9;y",
      "<sip:a@h>;expires=0600;q=0.50;Q=1",
      "<sip:a@h>;expires=99999999999999999999",
      "<sip:a@h>;branch=z9hG4bK1;p=\"v w\"",
      "<sip:a@h>junk",
      "<sip:a@h>;tag=1 ",
      "<sip:a@[::ffff:192.0.2.1]>",
  };
  // Kept apart from the single addresses because only Contact and Record-Route are tried with
  // lists; From and To carry one address.
  const char* const lists[] = {
      "<sip:a@h>, <sip:b@h>;q=0.5,\"C\" <sip:c@h>;expires=60",
      "<sip:a@h>,\r\n <sip:b@h>",
      "<sip:a@h> , <sip:b@h>",
      "*",
      "<sip:a@h>,",
      "<sip:a@h>,sip:b@h",
  };
  auto message = [](const std::string& line) {
    return "REGISTER sip:pbx SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\nFrom: <sip:a@h>;tag=1\r\n"
           "To: <sip:a@h>\r\nCall-ID: c\r\nCSeq: 1 REGISTER\r\n" +
           line + "\r\nContent-Length: 0\r\n\r\n";
  };
  for (const char* value : addresses)
    for (const char* name : {"From", "To", "Contact", "Record-Route"}) {
      std::string text = message(std::string(name) + ": " + value);
      if (std::string_view(name) == "From" || std::string_view(name) == "To") {
        // The line replaces the message's own.
        const std::size_t own = text.find(std::string(name) + ": <sip:a@h>");
        text.erase(own, text.find("\r\n", own) + 2 - own);
      }
      check(messageDivergence(text));
    }
  for (const char* value : lists)
    for (const char* name : {"Contact", "Record-Route"})
      check(messageDivergence(message(std::string(name) + ": " + value)));
}

// The other values read whole, and start lines, around the edges of their shapes.
TEST_F(FastPaths, HeaderValuesAndStartLinesGiveTheSameMessage) {
  // The surrounding message already has a Via and a CSeq, so such a line here comes second under
  // its name. Some values are out of range on purpose of shape alone, such as port 99999 or the
  // address 192.0.2.300.
  const char* const lines[] = {
      "Via: SIP/2.0/UDP h;branch=z9hG4bK1",
      "Via: sip/2.0/wss Host.Example.COM:5061;branch=z9hG4bK1;rport;received=192.0.2.1",
      "Via: SIP/2.0/TCP 192.0.2.4:99999;rport=123456;Received=192.0.2.300;x;Y=\"q\"",
      "Via: SIP/2.0/TCP h;ttl=3;branch=z9hG4bK1",
      "Via: SIP/2.0/TCP h;maddr=192.0.2.1",
      "Via: SIP/2.0/TCP h;branch=\"q\"",
      "Via: SIP/2.0/TCP h;branch",
      "Via: SIP/2.0/TCP h ;branch=z9hG4bK1",
      "Via: SIP/2.0/TCP h:;branch=z9hG4bK1",
      "Via: SIP/2.0/TCPX h",
      "Via: SIP/2.0/TCP [2001:db8::1]:5060",
      "Via: SIP/2.0/TCP 1and1.example.com",
      "Via: SIP/2.0/UDP a;branch=z9hG4bK1, SIP/2.0/UDP b;branch=z9hG4bK2",
      "Via: SIP / 2.0 / UDP h",
      "CSeq: 18 REGISTER",
      "CSeq: 0000018\tinvite",
      "CSeq: 99999999999999999999 INVITE",
      "CSeq: 1 INVITEX",
      "CSeq: 1",
      "Event: Dialog;id=1",
      "Event: presence.winfo",
      "Event: message-summary ",
      "Event: .x",
      "Content-Type: application/sdp",
      "Content-Type: Application/SDP;charset=\"utf-8\";level=1",
      "Content-Type: applicationx/sdp",
      "Content-Type: text/plain ; charset=utf-8",
      "Content-Type: multipart/mixed;boundary=\"x y\"",
      "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth,auth-int\", algorithm=MD5, stale=FALSE, x=y",
      "Proxy-Authenticate: digest Realm=\"r\",nonce=\"n\", opaque=\"o\", algorithm=md5-sess",
      "WWW-Authenticate: Digest realm=\"r\", algorithm=MD5-foo",
      "WWW-Authenticate: Digest realm=\"r\", qop=\"authx\"",
      "WWW-Authenticate: Digest realm=\"r\" , nonce=\"n\"",
      "WWW-Authenticate: Digest domain=\"sip:a sip:b\", realm=\"r\"",
      "WWW-Authenticate: Basic realm=\"r\"",
      "WWW-Authenticate: Digest realm=\"a\\\"b\"",
  };
  // Includes lines that start like the other kind of message: "SIP sip:bob@h SIP/2.0" is laid out
  // as a request although it begins like a status line.
  const char* const startLines[] = {
      "INVITE sip:bob@example.com SIP/2.0",
      "invite SIPS:Bob@Example.COM:5061;Transport=TLS;lr SIP/2.0",
      "OPTIONS sip:%62ob@h SIP/2.0",
      "INVITEX sip:bob@h SIP/2.0",
      "INVITE tel:+15551234567 SIP/2.0",
      "INVITE sip:bob@h?subject=x SIP/2.0",
      "INVITE sip:bob@h  SIP/2.0",
      "INVITE sip:bob@h SIP/2",
      "INVITE sip:bob@h SIP/2.0 trailing",
      "SIP/2.0 200 OK",
      "sip/2.0 180 Ringing \t now",
      "SIP/2.0 200 %4Fk",
      "SIP/2.0 200 \xC3\xA9t\xC3\xA9",
      "SIP/2.0 2000 OK",
      "SIP/2.0 200",
      "SIP sip:bob@h SIP/2.0",
  };
  // Ends before Content-Length so that a header line can be put in between. The CSeq says INVITE
  // under every start line, OPTIONS included; both runs see the same mismatch.
  const std::string rest =
      "Via: SIP/2.0/UDP h;branch=z9hG4bK1\r\nFrom: <sip:a@h>;tag=1\r\nTo: <sip:b@h>\r\nCall-ID: c\r\n"
      "CSeq: 1 INVITE\r\n";
  for (const char* line : lines)
    check(messageDivergence("INVITE sip:bob@h SIP/2.0\r\n" + rest + line + "\r\nContent-Length: 0\r\n\r\n"));
  // The parentheses build a std::string first; line + "\r\n" alone would add two pointers and not
  // compile.
  for (const char* line : startLines) check(messageDivergence(line + ("\r\n" + rest) + "Content-Length: 0\r\n\r\n"));
}

// A malformed escape where a first-run scan stands in for the escape rule: the report of the run that
// records failures must name the failure inside the escape, as the rules alone do.
TEST_F(FastPaths, MalformedEscapesGiveTheSameReport) {
  // In each text a percent sign lacks its two hex digits, in turn in the user, the password, a
  // parameter's name or value, and a URI header's name or value. The last one breaks off at the
  // end of the text.
  const char* const texts[] = {
      "E sip:vivep:vive%g@chair.example.com SIP/2.0",
      "sip:a%g@h",
      "sip:a:p%4@h",
      "<sip:a@h;x%zz=1>",
      "sip:a@h;x=1%q",
      "sip:a@h?x%g=1",
      "sip:a@h?x=1%",
  };
  // Rules that cannot match a text at all are run too, since their failure reports must agree as
  // well.
  for (const char* text : texts)
    for (std::string_view rule : GrammarParser::startRuleNames()) check(ruleDivergence(text, rule));
}

// The common shapes are read whole; anything near them that the rules read differently is declined.
TEST(AddressValues, CommonShapesAreReadWholeTheRestDeclined) {
  // Comparing outcomes cannot tell a working fast path from one that declines everything, because
  // both agree with the rules. Calling the readers directly pins down what they accept.
  GrammarParser parser;
  EXPECT_TRUE(parser.readFromTo("\"Alice\" <sip:alice@pbx.example.com;transport=tcp>;tag=f9m3;x=1"));
  EXPECT_TRUE(parser.readFromTo("Alice Example <sips:+1555@192.0.2.1:5061>"));
  for (const char* declined : {"sip:alice@h;tag=1", "<sip:a@h>;tag", "<sip:a@h>;tag=\"q\"", "<sip:a@h> ;tag=1",
                               "<sip:a@h?x=y>", "<sip:a@h>x", " <sip:a@h>"})
    EXPECT_FALSE(parser.readFromTo(declined)) << declined;
  // Emptied so that the counts below cover the list calls alone.
  parser.handedEntries.clear();
  EXPECT_TRUE(parser.readAddressList("<sip:a@h>;expires=60, \"B\" <sip:b@h>;q=0.5", true));
  // Fatal on a mismatch, because the next lines index the second entry.
  ASSERT_EQ(parser.handedEntries.size(), 2u);
  // The raw text of an entry starts after the comma and the blank that separate it from the one
  // before.
  EXPECT_EQ(parser.handedEntries[1].raw, "\"B\" <sip:b@h>;q=0.5");
  EXPECT_EQ(parser.handedEntries[1].header->getParam("q"), std::optional<std::string>("0.5"));
  for (const char* declined : {"*", "<sip:a@h>,", "<sip:a@h>,\r\n <sip:b@h>", "<sip:a@h>;branch=1"}) {
    EXPECT_FALSE(parser.readAddressList(declined, true)) << declined;
    // Still the two entries from the accepted list: a declined list must leave none behind, even
    // when it opens with a readable address as "<sip:a@h>," does.
    EXPECT_EQ(parser.handedEntries.size(), 2u) << declined;
  }
}

TEST_F(FastPaths, CorpusLinesGiveTheSameValueFromEveryStartRule) {
  const auto messages = filesUnder("tests/sip/fixtures", ".dat");
  ASSERT_GT(messages.size(), 50u);
  std::size_t values = 0;
  for (const fs::path& file : messages) {
    for (const std::string& line : linesOf(contents(file))) {
      ++values;
      for (std::string_view rule : GrammarParser::startRuleNames()) check(ruleDivergence(line, rule));
    }
  }
  // Guards the splitting as the file count guards the search: if linesOf returned too little, the
  // comparisons would pass on almost no input.
  EXPECT_GT(values, 500u);
}

}  // namespace
}  // namespace varrow::test
