/*
 * Makes minisign key pairs and signatures by running the minisign command through the shell with
 * each path quoted, then reads the resulting files back. A nonzero exit status is reported as a
 * non-fatal test failure and nothing is thrown.
 */
#include "support/minisign_tool.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/base64.hpp"

namespace ovlen::test {
namespace {

// Wraps the text in single quotes and turns each quote into '\'' (close, escaped quote, reopen),
// so any path reaches the shell as one word.
std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

void run(const std::string& command) {
  int status = std::system((command + " >/dev/null 2>&1 </dev/null").c_str());
  if (status != 0) ADD_FAILURE() << "command failed (" << status << "): " << command;
}

}  // namespace

MinisignKey make_minisign_key(const TempDir& dir, std::string_view name) {
  MinisignKey key;
  key.public_path = dir / (std::string(name) + ".pub");
  key.secret_path = dir / (std::string(name) + ".key");
  // -W makes the key without a password, and -f overwrites an existing pair of the same name.
  run("minisign -G -W -f -p " + shell_quoted(key.public_path) + " -s " + shell_quoted(key.secret_path));
  key.public_text = read_text(key.public_path);
  key.public_base64 = base64_encode(key.public_text);
  return key;
}

std::string minisign_sign(const MinisignKey& key, const std::string& file, bool legacy,
                          std::string_view trusted_comment) {
  const std::string signature = file + (legacy ? ".legacy.minisig" : ".minisig");
  run(std::string("minisign -S") + (legacy ? " -l" : "") + " -s " + shell_quoted(key.secret_path) + " -m " +
      shell_quoted(file) + " -x " + shell_quoted(signature) + " -t " + shell_quoted(std::string(trusted_comment)));
  return read_text(signature);
}

}  // namespace ovlen::test
