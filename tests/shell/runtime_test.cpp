/*
 * Tests the runtime helpers. spawn_command runs a handler on an Invocation and sees that the call
 * gets exactly one answer, turning escaping exceptions into internal-error texts. spawn_blocking
 * runs a job whose join yields its value or its fault text. run_all runs a batch of jobs and
 * returns their results in input order. The concurrency tests use jobs and tasks that wait on each
 * other, so they finish only if the work really overlaps.
 */
#include "shell/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/invocations.hpp"

namespace ovlen::shell {
namespace {

using test::Answer;
using test::err;
using test::make_invocation;
using test::ok;

// Outcomes by case: a resolve passes through, and a std::exception gives "internal error: " plus
// its text. Any other throw gives "internal error". No answer gives the unanswered text, and an
// answer given before a throw stays the only one.
TEST(CommandTasks, EveryTaskAnswersItsCall) {
  auto answered = std::make_shared<Answer>();
  spawn_command(make_invocation("t", "{}", answered), [](Invocation& call) { call.resolve_json("42"); });
  EXPECT_EQ(answered->wait(), ok("42"));

  auto threw = std::make_shared<Answer>();
  spawn_command(make_invocation("t", "{}", threw),
                [](Invocation&) { throw std::runtime_error("broken lock"); });
  EXPECT_EQ(threw->wait(), err("internal error: broken lock"));

  auto threw_other = std::make_shared<Answer>();
  spawn_command(make_invocation("t", "{}", threw_other), [](Invocation&) { throw 7; });
  EXPECT_EQ(threw_other->wait(), err("internal error"));

  auto silent = std::make_shared<Answer>();
  spawn_command(make_invocation("t", "{}", silent), [](Invocation&) {});
  EXPECT_EQ(silent->wait(), err(std::string(kUnansweredText)));

  // An answer given before the throw stands; nothing else is sent.
  auto early = std::make_shared<Answer>();
  spawn_command(make_invocation("t", "{}", early), [](Invocation& call) {
    call.resolve_null();
    throw std::runtime_error("after");
  });
  EXPECT_EQ(early->wait(), ok("null"));
  EXPECT_EQ(early->count(), 1u);
}

TEST(BlockingJobs, ResultsAndFaults) {
  auto value = spawn_blocking([] { return 5; });
  EXPECT_EQ(*value.join(), 5);
  auto nothing = spawn_blocking([] {});
  // A job returning nothing joins to a result that only reports success.
  EXPECT_TRUE(nothing.join().ok());
  auto fault = spawn_blocking([]() -> int { throw std::runtime_error("installer gone"); });
  auto result = fault.join();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "internal error: installer gone");
}

// All jobs must run at once: each waits until every one of them has started.
TEST(BlockingJobsConcurrency, RunAllRunsEveryJobAtOnce) {
  // Each job blocks, for up to 20 s, until all 24 have started; wait_for releases the lock
  // meanwhile, so the others can count in. If fewer than 24 ran at once, the waits would time out
  // and return -1.
  constexpr int kJobs = 24;
  std::mutex lock;
  std::condition_variable all_started;
  int started = 0;
  std::vector<std::function<int()>> jobs;
  for (int i = 0; i < kJobs; ++i) {
    jobs.push_back([&, i] {
      std::unique_lock guard(lock);
      ++started;
      all_started.notify_all();
      bool together = all_started.wait_for(guard, std::chrono::seconds(20), [&] { return started == kJobs; });
      return together ? i : -1;
    });
  }
  std::vector<Result<int>> results = run_all(std::move(jobs));
  ASSERT_EQ(results.size(), static_cast<std::size_t>(kJobs));
  for (int i = 0; i < kJobs; ++i) EXPECT_EQ(*results[i], i);  // in order, and none timed out
}

TEST(CommandTasksConcurrency, TasksAnswerFromWorkersWhileOthersRun) {
  constexpr int kTasks = 64;
  std::vector<std::shared_ptr<Answer>> answers;
  std::atomic<int> jobs_done{0};
  for (int i = 0; i < kTasks; ++i) {
    answers.push_back(std::make_shared<Answer>());
    // Each task blocks on join of a blocking job, so all 64 answers arrive only if blocking jobs
    // still run while tasks wait on them.
    spawn_command(make_invocation("t", "{}", answers.back()), [i, &jobs_done](Invocation& call) {
      // A task awaiting a blocking job, as installers do.
      auto job = spawn_blocking([i] { return i * 2; });
      auto result = job.join();
      jobs_done.fetch_add(1);
      call.resolve(nlohmann::json(*result));
    });
  }
  for (int i = 0; i < kTasks; ++i) EXPECT_EQ(answers[i]->wait(), ok(std::to_string(i * 2)));
  EXPECT_EQ(jobs_done.load(), kTasks);
}

}  // namespace
}  // namespace ovlen::shell
