// The "reg" output readers. The input's first line is the value or
// application name, the rest the tool's output.
//  - parse_reg_value gives trimmed data found inside its line, for a line that
//    holds the name.
//  - find_matching_key gives a trimmed "HKEY_" line of the output, only when
//    some value line names the application.
#include <cstdint>

#include "detect/registry.hpp"
#include "platform/utf8.hpp"
#include "fuzz_check.hpp"

using namespace ovlen::detect;
using ovlen::trim_white_space;
using ovlen::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = ovlen::fuzz::as_text(data, size);
  const std::size_t end = input.find('\n');
  const std::string_view name = input.substr(0, end);
  const std::string_view output = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);

  bool any_value_line = false;
  std::string_view rest = output;
  while (!rest.empty()) {
    const std::size_t line_end = rest.find('\n');
    const std::string_view line = rest.substr(0, line_end);
    rest = line_end == std::string_view::npos ? std::string_view() : rest.substr(line_end + 1);
    for (const std::string_view value_name : {name, std::string_view("DisplayName")}) {
      const auto value = parse_reg_value(line, value_name);
      if (!value) continue;
      check(trim_white_space(*value) == *value, "data is trimmed");
      check(line.find(*value) != std::string_view::npos, "data comes from the line");
      check(line.find(value_name) != std::string_view::npos, "the line names the value");
      if (value_name == "DisplayName" && *value == name) any_value_line = true;
    }
  }

  const auto key = find_matching_key(output, name);
  if (key) {
    check(any_value_line, "a match needs a DisplayName line with the name");
    check(key->starts_with("HKEY_") && trim_white_space(*key) == *key, "the key is a trimmed HKEY_ line");
    check(output.find(*key) != std::string_view::npos, "the key comes from the output");
  }
  return 0;
}
