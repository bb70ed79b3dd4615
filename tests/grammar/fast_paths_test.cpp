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

namespace varrow::test {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<fs::path> filesUnder(const std::string& relative, const std::string& extension) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(tolvane::test::sourceDir()) / relative))
    if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension))
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// The start line and each header line's value (folded lines kept as received) of a message's text.
std::vector<std::string> linesOf(const std::string& message) {
  std::vector<std::string> lines;
  const std::size_t headEnd = message.find("\r\n\r\n");
  const std::string head = message.substr(0, headEnd);
  std::size_t pos = 0;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    while (end != std::string::npos && end + 2 < head.size() && (head[end + 2] == ' ' || head[end + 2] == '\t'))
      end = head.find("\r\n", end + 2);
    if (end == std::string::npos) end = head.size();
    const std::string line = head.substr(pos, end - pos);
    const std::size_t colon = line.find(':');
    if (lines.empty() || colon == std::string::npos) {
      lines.push_back(line);
    } else {
      const std::size_t value = line.find_first_not_of(" \t", colon + 1);
      lines.push_back(value == std::string::npos ? std::string() : line.substr(value));
    }
    pos = end + 2;
  }
  return lines;
}

class FastPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = logger().setSink([](const LogEvent&) {});
  }
  void TearDown() override {
    if (failures_ > 5) ADD_FAILURE() << failures_ << " divergences in all";
    logger().setSink(saved_);
  }

  // Reports a divergence; the first few in full, the rest only counted.
  void check(const std::string& divergence) {
    if (divergence.empty()) return;
    if (++failures_ <= 5) ADD_FAILURE() << divergence;
  }

 private:
  int failures_ = 0;
  LogSink saved_;
};

TEST_F(FastPaths, FuzzSeedsGiveTheSameOutcome) {
  const auto seeds = filesUnder("tests/grammar/fuzz_seeds", "");
  ASSERT_FALSE(seeds.empty());
  for (const fs::path& seed : seeds) check(fuzzInputDivergence(contents(seed)));
}

TEST_F(FastPaths, CorpusMessagesGiveTheSameMessage) {
  const auto messages = filesUnder("tests/sip/fixtures", ".dat");
  ASSERT_GT(messages.size(), 50u);
  for (const fs::path& file : messages) check(messageDivergence(contents(file)));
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
  EXPECT_GT(values, 500u);
}

}  // namespace
}  // namespace varrow::test
