// Versions, icons and named threads.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <limits>

#include "shell/context.hpp"
#include "shell/icon.hpp"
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

TEST(Icons, DecodesPngToRgba) {
  // A 2x1 RGB PNG: one red and one green pixel.
  const unsigned char png[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x7b, 0x40, 0xe8, 0xdd, 0x00, 0x00, 0x00,
      0x0f, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xc0, 0xf0, 0x9f, 0x01, 0x00, 0x07, 0xff,
      0x01, 0xff, 0x01, 0x7f, 0x89, 0xa7, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  auto icon = decode_png_icon(png, sizeof png);
  ASSERT_TRUE(icon) << icon.error();
  EXPECT_EQ(icon->width, 2);
  EXPECT_EQ(icon->height, 1);
  EXPECT_EQ(icon->rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255}));
  EXPECT_FALSE(decode_png_icon(png, 20));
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
