// Versions and named threads.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "shell/context.hpp"
#include "shell/fatal.hpp"
#include "shell/thread.hpp"

namespace ovlen::shell {
namespace {

TEST(SemVer, Parse) {
  EXPECT_EQ(*parse_semver("1.2.9"), (SemVer{1, 2, 9, "", ""}));
  EXPECT_EQ(*parse_semver("10.0.3-beta.1+build.7"), (SemVer{10, 0, 3, "beta.1", "build.7"}));
  for (const char* bad : {"", "1", "1.2", "1.2.x", "01.2.3", "1.2.3-", "1.2.3+", "1..3", "v1.2.3", "1.2.3 "}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
}

TEST(NamedThreads, RunsWithItsNameOrFailsToStart) {
  std::string name;
  Status started = run_on_thread("ovlen-context", 8u << 20, [&] {
    char buffer[16] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
  });
  ASSERT_TRUE(started);
  EXPECT_EQ(name, "ovlen-context");

  bool ran = false;
  Status refused = run_on_thread("too-big", std::numeric_limits<std::size_t>::max() / 2, [&] { ran = true; });
  EXPECT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace ovlen::shell

namespace ovlen::shell {
namespace {

// An exception that escapes on the main thread ends the process with 101 and
// its text, also when it unwinds into a frame that cannot pass it on.
TEST(MainThreadDeathTest, EscapingExceptionEndsWith101AndItsText) {
  EXPECT_EXIT(start_main_thread([] { throw std::runtime_error("broken lock"); }), ::testing::ExitedWithCode(101),
              "thread 'main' failed: internal error: broken lock");
  EXPECT_EXIT(start_main_thread([] {
                void (*thrower)() = [] { throw std::runtime_error("inside noexcept"); };
                [thrower]() noexcept { thrower(); }();
              }),
              ::testing::ExitedWithCode(101), "thread 'main' failed: internal error: inside noexcept");
  EXPECT_EXIT(start_main_thread([] { std::_Exit(7); }), ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace ovlen::shell
