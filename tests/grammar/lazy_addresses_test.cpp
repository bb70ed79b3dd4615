// The address headers of a received message (From, To, Contact, Record-Route) are checked as their lines
// are filed and built only when first read. What they give then must be what the grammar's own parse of the
// header's text gives, field for field, and a value that does not parse must still lose the message.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "fast_path_check.h"
#include "support/test_environment.h"
#include "varrow/core/logger.h"
#include "varrow/grammar_parser/grammar_parser.h"
#include "varrow/message/message_parser.h"
#include "varrow/uri/name_addr_header.h"
#include "varrow/utils/text_utils.h"

namespace varrow::test {
namespace {

namespace fs = std::filesystem;

struct AddressHeader {
  const char* name;
  const char* rule;
  char compact;  // 0: none
  bool list;
};
constexpr AddressHeader kAddressHeaders[] = {
    {"From", "From", 'f', false},
    {"To", "To", 't', false},
    {"Contact", "Contact", 'm', true},
    {"Record-Route", "Record_Route", 0, true},
};

std::string fileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The values of the header's lines in a message's text, in order: names in any case, compact forms too.
std::vector<std::string> lineValues(const std::string& message, const AddressHeader& header) {
  std::vector<std::string> values;
  const std::string head = message.substr(0, message.find("\r\n\r\n"));
  for (std::size_t pos = head.find("\r\n"); pos != std::string::npos && pos + 2 < head.size();) {
    pos += 2;
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    const std::string line = head.substr(pos, end - pos);
    const std::size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    const bool compact = header.compact && name.size() == 1 && (name[0] | 0x20) == header.compact;
    if (colon != std::string::npos && (compact || toLowerAscii(name) == toLowerAscii(header.name))) {
      const std::size_t value = line.find_first_not_of(" \t", colon + 1);
      values.push_back(value == std::string::npos ? std::string() : line.substr(value));
    }
    pos = end == head.size() ? std::string::npos : end;
  }
  return values;
}

// One address as the header's start rule gives it when its line is parsed eagerly: its text and value.
struct EagerAddress {
  std::string raw;
  Value value;
};

std::vector<EagerAddress> eagerAddresses(const std::vector<std::string>& lines, const AddressHeader& header) {
  std::vector<EagerAddress> out;
  for (const std::string& line : lines) {
    GrammarParser parser;
    const Value value = parser.parse(line, header.rule);
    EXPECT_TRUE(parser.success) << header.name << ": " << line;
    if (!parser.success) continue;
    if (!header.list) {
      out.assign(1, EagerAddress{line, value});  // a later line replaces the earlier ones
      continue;
    }
    for (const Value& entry : value.list()) out.push_back({std::string(entry.at("raw")->text()), *entry.at("parsed")});
  }
  return out;
}

std::optional<std::string> tagOf(const Value& value) {
  if (value.kind() != Value::Kind::NameAddr) return std::nullopt;
  const std::optional<std::string>* tag = value.nameAddr()->params().find("tag");
  return tag ? *tag : std::nullopt;
}

class LazyAddresses : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = logger().setSink([](const LogEvent&) {});
  }
  void TearDown() override { logger().setSink(saved_); }

  // Compares every address header of the message with the eager parse of its lines; counts what it compared.
  void compare(const std::string& text, const std::string& what) {
    const std::shared_ptr<IncomingMessage> m = parseMessage(text, nullptr);
    ASSERT_TRUE(m) << what;
    for (const AddressHeader& header : kAddressHeaders) {
      SCOPED_TRACE(what + " " + header.name);
      const std::vector<EagerAddress> eager = eagerAddresses(lineValues(text, header), header);
      const HeaderEntries* entries = m->headers.find(header.name);
      if (eager.empty()) {
        EXPECT_FALSE(entries && !entries->empty());
        continue;
      }
      ASSERT_TRUE(entries);
      ASSERT_EQ(entries->size(), eager.size());
      // Filing built nothing of them.
      for (const HeaderEntry& entry : *entries) EXPECT_FALSE(entry.parsed) << entry.raw;
      if (!header.list) {
        const LazyNameAddr& field = header.name[0] == 'F' ? m->from : m->to;
        const std::optional<std::string>& tag = header.name[0] == 'F' ? m->from_tag : m->to_tag;
        EXPECT_EQ(tag, tagOf(eager.front().value));  // read as the line is filed
        EXPECT_EQ(valueText(Value(field.value())), valueText(eager.front().value));
        const std::optional<Value> asked = m->parseHeader(header.name);
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->nameAddr(), field.value()) << "the header the message reads, not a second one";
        ++addresses_;
        continue;
      }
      for (std::size_t i = 0; i < eager.size(); ++i) {
        EXPECT_EQ((*entries)[i].raw, eager[i].raw);
        const std::optional<Value> asked = m->parseHeader(header.name, i);
        ASSERT_TRUE(asked) << eager[i].raw;
        EXPECT_EQ(valueText(*asked), valueText(eager[i].value)) << eager[i].raw;
        ++addresses_;
      }
    }
    // The same message with the plain rule path everywhere, on demand included.
    EXPECT_EQ(messageDivergence(text), "") << what;
  }

  int addresses_ = 0;

 private:
  LogSink saved_;
};

std::vector<fs::path> serverMessages() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fs::path(tolvane::test::sourceDir()) / "bench/grammar/server_messages"))
    if (entry.path().extension() == ".sip") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(LazyAddresses, ServerMessagesGiveWhatTheirHeadersParseTo) {
  const std::vector<fs::path> files = serverMessages();
  ASSERT_EQ(files.size(), 50u);
  for (const fs::path& file : files) compare(fileText(file), file.filename().string());
  EXPECT_EQ(addresses_, 135);
}

// An INVITE as the proxy forwards it, with one line replaced (or added, when the base has none).
std::string invite(const std::string& name, const std::string& value) {
  std::string lines[] = {
      "Record-Route: <sip:127.0.0.1:4443;transport=ws;r2=on;lr;ftag=udk32t5ws4;did=e29.efb1>",
      "Record-Route: <sip:10.0.0.1;r2=on;lr>, <sip:10.0.0.2;lr>",
      "Via: SIP/2.0/WSS 127.0.0.1:4443;branch=z9hG4bK2693.5f28.0",
      "Max-Forwards: 70",
      "To: <sip:alice@localhost>",
      "From: \"Bob B\" <sip:bob@localhost>;tag=udk32t5ws4",
      "Call-ID: 5lwu4qv0jpused4s",
      "CSeq: 2 INVITE",
      "Contact: <sip:bob@uj9j754h.invalid;alias=127.0.0.1~52868~6;transport=ws>;expires=300, <sips:b2@h>;q=0.5",
  };
  std::string text = "INVITE sip:alice@localhost;transport=wss SIP/2.0\r\n";
  bool replaced = false;
  for (const std::string& line : lines) {
    if (!replaced && line.compare(0, name.size() + 1, name + ":") == 0) {
      text += name + ": " + value + "\r\n";
      replaced = true;
    } else {
      text += line + "\r\n";
    }
  }
  if (!replaced) text += name + ": " + value + "\r\n";
  return text + "Content-Length: 0\r\n\r\n";
}

// A header line put into `invite`, and whether the message is kept.
struct LineCase {
  const char* name;
  const char* value;
  bool kept;
};

TEST_F(LazyAddresses, ValuesAroundTheCheckedShape) {
  const LineCase cases[] = {
      // Kept: the shapes the check takes, and those it leaves to the rules.
      {"From", "<sip:bob@localhost>;tag=a;TAG=b", true},
      {"From", "Bob <sip:bob@localhost;user=phone>;Foo=Bar;tag=x", true},
      {"From", "sip:bob@localhost;tag=bare", true},
      {"From", "\"Bob\"<sips:bob@[::1]:5061>;tag=t", true},
      {"To", "<sip:alice@localhost>", true},  // no tag: none taken
      {"To", "<sip:alice@localhost> ;tag=spaced", true},
      {"Contact", "*", true},
      {"Contact", "<sip:a@h>;expires=0010;q=0.500, \"x y\" <sip:b@h;lr>;+sip.instance=\"<urn:uuid:1>\"", true},
      {"Contact", "sip:bare@h, <sip:c@h>", true},
      {"Contact", "<sip:a@h> , <sip:b@h?subject=x>", true},
      {"Record-Route", "<sip:p@h;lr;ftag=1>,<sip:q@h;lr>", true},
      {"Record-Route", "<sip:p@h;lr>;x=y", true},
      // What the rules take after a value they have read (a value then ends where they stop).
      {"From", "<sip:bob@localhost>;tag=", true},
      {"Contact", "<sip:a@h>, \"x <sip:b@h>", true},
      {"Contact", "<sip:a@h>>", true},
      {"Contact", "<sip:a@h>;q=2", true},
      {"Record-Route", "<sip:p@h;lr>>", true},
      {"Record-Route", "<sip:p@h;lr>, <sip:@h>", true},
      {"Contact", "<sip:a@h;expires=1>, <sip:@h>", true},
      // Dropped: malformed in the check's shape or beside it.
      {"From", "<sip:bob@>;tag=1", false},
      {"From", "<sip:bob@localhost;tag=1", false},
      {"From", "\"Bob <sip:bob@localhost>;tag=1", false},
      {"To", "<sip:alice@local host>", false},
      {"To", "", false},
      {"To", "<tel:+15551234>;tag=t", false},
      {"Contact", "\"x <sip:b@h>", false},
      {"Contact", "<sip:a@h;transport=ws", false},
      {"Contact", "<sip:a@h", false},
      {"Contact", ", <sip:a@h>", false},
      {"Record-Route", "<sip:@h;lr>", false},
      {"Record-Route", "sip:p@h;lr", false},
      {"Record-Route", "<sip:p@h;lr", false},
  };
  for (const LineCase& c : cases) {
    const std::string text = invite(c.name, c.value);
    const std::string what = std::string(c.name) + ": " + c.value;
    if (!c.kept) {
      EXPECT_FALSE(parseMessage(text, nullptr)) << what;
      EXPECT_EQ(messageDivergence(text), "") << what;
      continue;
    }
    compare(text, what);
  }
}

// The first read of a header builds it once, whichever thread reads it.
TEST_F(LazyAddresses, FirstReadsFromTwoThreadsShareOneHeader) {
  const std::shared_ptr<IncomingMessage> m = parseMessage(invite("From", "<sip:bob@localhost>;tag=a"), nullptr);
  ASSERT_TRUE(m);
  const NameAddrHeader* seen[2] = {};
  std::thread other([&] { seen[1] = m->from.get(); });
  seen[0] = m->from.get();
  other.join();
  ASSERT_TRUE(seen[0]);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0]->uri()->user(), std::optional<std::string>("bob"));
}

// A header set by hand replaces the one the message would have built.
TEST_F(LazyAddresses, HeaderSetByHandIsTheOneRead) {
  const std::shared_ptr<IncomingMessage> m = parseMessage(invite("To", "<sip:alice@localhost>;tag=z"), nullptr);
  ASSERT_TRUE(m);
  auto other = std::make_shared<NameAddrHeader>(URI::parse("sip:carol@h"), std::nullopt);
  m->to = other;
  EXPECT_EQ(m->to.get(), other.get());
  // The line's own text still parses to its own header.
  const std::optional<Value> line = m->parseHeader("To");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->nameAddr()->uri()->user(), std::optional<std::string>("alice"));
}

}  // namespace
}  // namespace varrow::test
