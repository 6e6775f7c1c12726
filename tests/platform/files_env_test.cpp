/*
 * Tests the Result and Status failure rule, read_file, write_file_atomic and MapEnv on real files
 * in a TempDir. read_file must accept regular files and links to them, and refuse everything else.
 * write_file_atomic must replace the target and leave nothing beside it.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/result.hpp"
#include "support/temp_dir.hpp"

namespace ovlen {
namespace {

using test::TempDir;

// Failure is a state, not a text: fail("") still makes both Result and Status not ok.
TEST(Result, AnEmptyErrorTextIsStillAFailure) {
  Result<int> r = fail("");
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "");
  Status s = fail("");
  EXPECT_FALSE(s.ok());
  Result<std::string> good = std::string("x");
  EXPECT_TRUE(good.ok());
  EXPECT_EQ(*good, "x");
}

TEST(ReadFile, ReadsRegularFilesAndRefusesEverythingElse) {
  TempDir dir;
  const std::string file = dir.write("a.txt", std::string("x\0y", 3));
  auto content = read_file(file);
  ASSERT_TRUE(content.ok()) << content.error();
  EXPECT_EQ(*content, std::string("x\0y", 3));
  EXPECT_EQ(*read_file(dir.write("empty", "")), "");

  // The FIFO and the link are made on disk; the link names a file never created, so it dangles.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink((dir / "missing").c_str(), (dir / "dangling").c_str()), 0);
  const std::string refused[] = {
      "",
      dir.path(),          // a folder
      dir / "fifo",        // must not block waiting for a writer
      dir / "missing",
      dir / "dangling",
      "/dev/null",
      std::string(file) + std::string("\0x", 2),  // NUL byte in the path
  };
  for (const auto& path : refused) EXPECT_FALSE(read_file(path).ok()) << path;
}

TEST(ReadFile, FollowsLinksToRegularFiles) {
  TempDir dir;
  const std::string file = dir.write("a.txt", "hello");
  ASSERT_EQ(::symlink(file.c_str(), (dir / "link").c_str()), 0);
  EXPECT_EQ(*read_file(dir / "link"), "hello");
}

TEST(WriteFileAtomic, ReplacesTheFileAndLeavesNoTemporaryBehind) {
  TempDir dir;
  const std::string target = dir.write("catalog.json", "old");
  ASSERT_TRUE(write_file_atomic(target, "new content").ok());
  EXPECT_EQ(test::read_text(target), "new content");
  std::size_t entries = 0;
  // Counting entries after the write proves no temporary file was left: only catalog.json remains.
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
  // A missing parent folder is a failure; it is not created.
  EXPECT_FALSE(write_file_atomic(dir / "no/such/folder/file", "x").ok());
}

TEST(MapEnv, TellsUnsetFromEmpty) {
  MapEnv env{{"APPDATA", ""}};
  ASSERT_TRUE(env.get("APPDATA").has_value());
  EXPECT_EQ(*env.get("APPDATA"), "");
  EXPECT_FALSE(env.get("LOCALAPPDATA").has_value());
  // set and unset chain on the same MapEnv, and unset turns an empty value back into unset.
  env.set("LOCALAPPDATA", "/x").unset("APPDATA");
  EXPECT_FALSE(env.get("APPDATA").has_value());
  EXPECT_EQ(*env.get("LOCALAPPDATA"), "/x");
  EXPECT_FALSE(env.get("appdata").has_value());  // names are case-sensitive
}

}  // namespace
}  // namespace ovlen
