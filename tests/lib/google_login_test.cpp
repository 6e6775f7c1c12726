#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "account/account_app.hpp"
#include "account/sign_in_cancel.hpp"
#include "lib/commands.hpp"
#include "lib/dispatch.hpp"
#include "shell/runtime.hpp"
#include "support/invocations.hpp"

namespace ovlen {
namespace {

using test::Answer;
using test::err;
using test::make_invocation;

// The browser's redirect is waited for on the pool for blocking jobs: more
// waiting sign-ins than task workers still leave the workers free, so every
// sign-in reaches its browser and another task command is answered at once.
TEST(GoogleSignInWaits, HoldNoTaskWorker) {
  const std::size_t waits = shell::Runtime::get().worker_count() + 2;
  std::mutex lock;
  std::condition_variable opened_cv;
  std::size_t opened = 0;
  account::AccountApp app;  // nobody ever calls the loopback listener
  app.open_browser = [&](std::string_view) -> Status {
    std::lock_guard guard(lock);
    ++opened;
    opened_cv.notify_all();
    return {};
  };

  std::vector<std::shared_ptr<Answer>> answers;
  for (std::size_t i = 0; i < waits; ++i) {
    answers.push_back(std::make_shared<Answer>());
    shell::spawn_command(make_invocation("account_google_login", R"({"consent":true})", answers.back()),
                         [app](shell::Invocation& call) { commands::start_google_login(call, app, true); });
  }
  {
    std::unique_lock guard(lock);
    EXPECT_TRUE(opened_cv.wait_for(guard, std::chrono::seconds(20), [&] { return opened == waits; }))
        << opened << " of " << waits << " sign-ins opened the browser";
  }

  auto other = std::make_shared<Answer>();
  {
    shell::Invocation call = make_invocation("account_send_code", R"({"email":"a@b"})", other);
    ASSERT_TRUE(dispatch_command(call));
  }
  EXPECT_EQ(other->wait(std::chrono::seconds(10)),
            err("invalid argument `lang` of command `account_send_code`: missing key"));
  for (const auto& answer : answers) EXPECT_FALSE(answer->answered());

  // A cancel ends the waits. A sign-in that only starts now clears the flag,
  // so it is set again until each call has been answered.
  for (const auto& answer : answers) {
    while (!answer->wait(std::chrono::milliseconds(200))) account::sign_in_cancel.store(true);
    EXPECT_EQ(answer->wait(), err("cancelled"));
  }
  account::sign_in_cancel.store(false);
}

}  // namespace
}  // namespace ovlen
