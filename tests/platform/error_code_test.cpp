// The native failure kinds and the page's sentence tables
// (ui/src/app/errors.js) name the same codes: a code the native side reports
// with no sentence on the page, or a sentence for a code nobody reports,
// shows up here.
#include "platform/error_code.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace ovlen {
namespace {

std::string page_errors_source() {
  std::ifstream file(OVLEN_SOURCE_DIR "/ui/src/app/errors.js", std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The keys of `const <name> = { key: [...], ... };`.
std::set<std::string> page_table_keys(const std::string& source, const std::string& name) {
  const std::string head = "const " + name + " = {";
  const std::size_t start = source.find(head);
  if (start == std::string::npos) return {};
  const std::size_t end = source.find("\n};", start);
  const std::string body = source.substr(start + head.size(), end - start - head.size());
  std::set<std::string> keys;
  const std::regex row(R"(\n\s*([A-Za-z_]+):\s*\[)");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), row); it != std::sregex_iterator(); ++it) {
    keys.insert((*it)[1].str());
  }
  return keys;
}

TEST(ErrorCode, NativeKindsMatchThePageTables) {
  const std::string source = page_errors_source();
  ASSERT_FALSE(source.empty());
  std::set<std::string> install;
  std::set<std::string> account;
  for (std::size_t i = 0; i < kErrorCodeCount; ++i) {
    const auto code = static_cast<ErrorCode>(i);
    const PageTables tables = page_tables(code);
    if (tables.install) install.insert(std::string(error_text(code)));
    if (tables.account) account.insert(std::string(error_text(code)));
  }
  EXPECT_EQ(page_table_keys(source, "INSTALL_ERRORS"), install);
  EXPECT_EQ(page_table_keys(source, "ACCOUNT_ERRORS"), account);
}

TEST(ErrorCode, EachTextNamesOneKindAndReadsBack) {
  std::set<std::string> seen;
  for (std::size_t i = 0; i < kErrorCodeCount; ++i) {
    const auto code = static_cast<ErrorCode>(i);
    const std::string text(error_text(code));
    EXPECT_TRUE(seen.insert(text).second) << text;
    EXPECT_EQ(error_code_of(text), code) << text;
    EXPECT_EQ(fail(code).text, text);
  }
  EXPECT_EQ(fail(ErrorCode::install_failed, "exit 2").text, "install_failed:exit 2");
  for (const char* other : {"", "Network", "network ", "install_failed:exit 2"}) {
    EXPECT_EQ(error_code_of(other), std::nullopt) << other;
  }
}

}  // namespace
}  // namespace ovlen
