/*
 * Tests minisign key and signature parsing and verify_fd, using keys and signatures that the test
 * support helpers build once per suite. Each case goes through verify_text, which parses the key,
 * then the signature, then opens the file, so the first bad input in that order decides the
 * reported Error. Helpers rewrite single lines of a signature file, or the two algorithm bytes at
 * the start of a decoded base64 line, to build tampered inputs. The resulting errors are compared
 * by their error_text.
 */
#include "platform/minisign.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/base64.hpp"
#include "support/minisign_tool.hpp"
#include "support/temp_dir.hpp"

namespace ovlen::minisign {
namespace {

using test::TempDir;

std::string text_of(Error error) { return std::string(error_text(error)); }

// Replaces line `index` of a signature file.
std::string with_line(const std::string& file, std::size_t index, const std::string& line) {
  // Splits on LF, and a final LF adds no empty line. The output ends every line with LF whether or
  // not the input did. at throws if the file has too few lines.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < file.size()) {
    std::size_t end = file.find('\n', start);
    if (end == std::string::npos) end = file.size();
    lines.push_back(file.substr(start, end - start));
    start = end + 1;
  }
  lines.at(index) = line;
  std::string out;
  for (auto& l : lines) out += l + "\n";
  return out;
}

// Line `index` of a key or signature file.
std::string split_line(const std::string& file, std::size_t index) {
  std::size_t start = 0;
  // Each step moves just past the next LF, so index 1 is the base64 line after the untrusted
  // comment.
  for (std::size_t i = 0; i < index; ++i) start = file.find('\n', start) + 1;
  return file.substr(start, file.find('\n', start) - start);
}

std::string split_key_line(const std::string& file) { return split_line(file, 1); }

// The key or signature line of a file with its first two bytes (the algorithm) replaced.
std::string with_algorithm(const std::string& file, const std::string& algorithm) {
  // Decodes the second line, overwrites its first two bytes and re-encodes it, so that line must
  // be valid base64.
  std::size_t begin = file.find('\n') + 1;
  std::string line = file.substr(begin, file.find('\n', begin) - begin);
  std::string bytes = *base64_decode(line);
  bytes.replace(0, 2, algorithm);
  return with_line(file, 1, base64_encode(bytes));
}

class MinisignTest : public ::testing::Test {
 protected:
  // Keys, package and signatures are built once for every test in the suite. dir_ is allocated on
  // the heap so it lasts until TearDownTestSuite deletes it. The parse results in the first test
  // show that the bool chooses the legacy algorithm. by_other_ is signed without a trusted-comment
  // argument.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    key_ = test::make_minisign_key(*dir_, "release");
    other_ = test::make_minisign_key(*dir_, "other");
    package_ = dir_->write("package.bin", std::string(200000, 'x') + "end of package");
    prehashed_ = test::minisign_sign(key_, package_, false, "timestamp:1 file:package.bin");
    legacy_ = test::minisign_sign(key_, package_, true, "timestamp:1 file:package.bin");
    by_other_ = test::minisign_sign(other_, package_, false);
  }
  static void TearDownTestSuite() { delete dir_; }

  static Status verify_text(const std::string& key_text, const std::string& signature_text, const std::string& path) {
    auto key = parse_public_key(key_text);
    if (!key) return key.failure();
    auto signature = parse_signature(signature_text);
    if (!signature) return signature.failure();
    // The descriptor is closed after verify_fd whatever it returns. O_CLOEXEC keeps it out of any
    // child started in the meantime.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("cannot open " + path);
    Status result = verify_fd(*key, *signature, fd);
    close(fd);
    return result;
  }

  static TempDir* dir_;
  static test::MinisignKey key_, other_;
  static std::string package_, prehashed_, legacy_, by_other_;
};

TempDir* MinisignTest::dir_ = nullptr;
test::MinisignKey MinisignTest::key_, MinisignTest::other_;
std::string MinisignTest::package_, MinisignTest::prehashed_, MinisignTest::legacy_, MinisignTest::by_other_;

TEST_F(MinisignTest, AcceptsBothAlgorithmsOfTheRightKey) {
  for (const std::string* signature : {&prehashed_, &legacy_}) {
    Status verified = verify_text(key_.public_text, *signature, package_);
    EXPECT_TRUE(verified) << verified.error();
  }
  auto parsed = parse_signature(prehashed_);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->prehashed);
  EXPECT_EQ(parsed->trusted_comment, "timestamp:1 file:package.bin");
  EXPECT_FALSE(parse_signature(legacy_)->prehashed);
}

TEST_F(MinisignTest, RejectsEveryTamperedInput) {
  // changed differs from the package only in its last byte.
  const std::string changed = dir_->write("changed.bin", std::string(200000, 'x') + "end of packagf");
  const std::string empty_file = dir_->write("empty.bin", "");
  // The right key id with another key's bytes.
  std::string mixed = *base64_decode(split_key_line(key_.public_text));
  std::string other_bytes = *base64_decode(split_key_line(other_.public_text));
  mixed.replace(10, 32, other_bytes.substr(10, 32));
  const std::string mixed_key = "untrusted comment: mixed\n" + base64_encode(mixed) + "\n";

  struct Case {
    const char* name;
    std::string key, signature, file;
    Error expected;
  };
  // The expected Errors show the order of the checks. A foreign key id gives other_key before any
  // cryptography, while a matching id with the wrong key bytes reaches the signature check and
  // gives mismatch. An unknown algorithm in the signature has its own error, but in the key it is
  // just bad_key.
  const Case cases[] = {
      {"one byte changed, prehashed", key_.public_text, prehashed_, changed, Error::mismatch},
      {"one byte changed, legacy", key_.public_text, legacy_, changed, Error::mismatch},
      {"empty package", key_.public_text, prehashed_, empty_file, Error::mismatch},
      {"trusted comment altered, prehashed", key_.public_text,
       with_line(prehashed_, 2, "trusted comment: timestamp:2"), package_, Error::bad_trusted_comment},
      {"trusted comment altered, legacy", key_.public_text, with_line(legacy_, 2, "trusted comment: timestamp:2"),
       package_, Error::bad_trusted_comment},
      {"global signature of another comment", key_.public_text,
       with_line(prehashed_, 3, split_line(by_other_, 3)), package_, Error::bad_trusted_comment},
      {"signed with another key", key_.public_text, by_other_, package_, Error::other_key},
      {"right key id, other key", mixed_key, prehashed_, package_, Error::mismatch},
      {"garbage signature", key_.public_text, "this is not a signature\n", package_, Error::bad_signature_file},
      {"truncated signature", key_.public_text, prehashed_.substr(0, prehashed_.size() / 2), package_,
       Error::bad_signature_file},
      {"empty signature", key_.public_text, "", package_, Error::bad_signature_file},
      {"unknown algorithm", key_.public_text, with_algorithm(prehashed_, "EX"), package_, Error::unknown_algorithm},
      {"key of another algorithm", with_algorithm(key_.public_text, "Ex"), prehashed_, package_, Error::bad_key},
      {"garbage key", "untrusted comment: x\nnot base64!\n", prehashed_, package_, Error::bad_key},
      {"empty key", "", prehashed_, package_, Error::bad_key},
  };
  for (const Case& c : cases) {
    Status verified = verify_text(c.key, c.signature, c.file);
    ASSERT_FALSE(verified) << c.name;
    EXPECT_EQ(verified.error(), text_of(c.expected)) << c.name;
  }
}

}  // namespace
}  // namespace ovlen::minisign
