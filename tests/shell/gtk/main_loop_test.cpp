#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "shell/gtk/main_loop.hpp"

namespace ovlen::shell {
namespace {

// Work handed to the main loop from other threads runs on the loop's thread,
// never on the thread that handed it over.
// (Not named for the thread sanitizer: GLib's own locks are invisible to it.)
TEST(MainLoop, WorkFromAnyThreadRunsOnTheLoop) {
  GMainContext* context = g_main_context_default();
  ASSERT_TRUE(g_main_context_acquire(context));
  const std::thread::id loop_thread = std::this_thread::get_id();
  std::atomic<int> ran{0};
  std::atomic<int> wrong_thread{0};

  // On the loop's own thread the work runs at once.
  run_on_main([&] { ran++; });
  EXPECT_EQ(ran.load(), 1);

  constexpr int kThreads = 8, kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        run_on_main([&] {
          if (std::this_thread::get_id() != loop_thread) wrong_thread++;
          ran++;
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  while (ran.load() < 1 + kThreads * kEach) g_main_context_iteration(context, TRUE);
  EXPECT_EQ(wrong_thread.load(), 0);
  g_main_context_release(context);
}

}  // namespace
}  // namespace ovlen::shell
