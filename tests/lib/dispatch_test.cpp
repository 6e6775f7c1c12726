/*
 * Checks the command dispatcher: a fixed table of seventeen names matched exactly, nine of which
 * run as tasks, and the answers dispatch_command gives for argument, state and busy-flag errors.
 * The Dispatcher fixture registers a Hub in a state registry, builds an invocation tied to a
 * shared Answer, dispatches it and waits for the envelope; a name the dispatcher refuses stays
 * pending and the fixture rejects it itself. Inline commands answer argument errors directly, task
 * commands after starting. The hub's busy flag and the process-wide sign-in cancel flag are
 * restored by the tests that change them.
 */
#include "lib/dispatch.hpp"

#include <gtest/gtest.h>

#include "account/sign_in_cancel.hpp"
#include "hub/hub.hpp"
#include "lib/key_reader.hpp"
#include "support/invocations.hpp"

namespace ovlen {
namespace {

using test::Answer;
using test::err;
using test::make_invocation;
using test::ok;

// The expected names in table order: each name's index here must equal its row's position in
// command_table().
const char* const kNames[] = {
    "hub_load",         "hub_open",          "open_link",           "hub_rescan",           "hub_reveal",
    "hub_manual",       "report_bug",        "hub_install",         "account_load",         "account_ping",
    "hub_uninstall",    "account_logout",    "account_profile",     "account_send_code",    "account_verify_code",
    "account_google_login", "account_cancel_google",
};

// Matching is exact: case changes, surrounding blanks, hyphens, one character more or less, a
// misspelling and a plug-in command are all refused. The two dummies of 16 and 18 bytes have their
// lengths checked at the end, so they cannot drift.
TEST(CommandNames, ExactlyTheSeventeenNames) {
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    const CommandRow* command = match_command(kNames[i]);
    ASSERT_TRUE(command) << kNames[i];
    EXPECT_EQ(static_cast<std::size_t>(command - command_table().data()), i) << kNames[i];
    EXPECT_EQ(command->name, kNames[i]);
  }
  EXPECT_EQ(command_table().size(), std::size(kNames));
  const char* refused[] = {
      "",                      "Hub_load",            "HUB_LOAD",        "hub_load ",   " hub_load",
      "hub-load",              "hub_loa",             "hub_loadx",       "hub_rescam",  "account-cancel-google",
      "account_cancel_googlE", "sixteen_bytes_xx",    "eighteen_bytes_xxx", "plugin:event|listen",
      "account_google_login_",
  };
  for (const char* name : refused) EXPECT_FALSE(match_command(name)) << name;
  // The explicit length keeps the NUL inside the view, so these nine bytes must not match
  // hub_load.
  EXPECT_FALSE(match_command(std::string_view("hub_load\0", 9)));
  EXPECT_EQ(std::string_view("sixteen_bytes_xx").size(), 16u);
  EXPECT_EQ(std::string_view("eighteen_bytes_xxx").size(), 18u);

  int tasks = 0;
  // runs_as_task gives a bool, summed as 0 or 1: nine of the seventeen are tasks, hub_load among
  // them and hub_rescan not.
  for (const char* name : kNames) tasks += runs_as_task(*match_command(name));
  EXPECT_EQ(tasks, 9);
  EXPECT_FALSE(runs_as_task(*match_command("hub_rescan")));
  EXPECT_TRUE(runs_as_task(*match_command("hub_load")));
}

class Dispatcher : public ::testing::Test {
 protected:
  // The same Hub object is registered and kept here, so tests can read and set its busy flag while
  // commands see that object.
  Dispatcher() : states_(std::make_shared<shell::StateRegistry>()), hub_(std::make_shared<Hub>()) {
    states_->manage(hub_);
  }

  // Dispatches and returns the envelope; `taken` reports the dispatcher's result.
  std::string call(const std::string& name, const std::string& args, bool* taken = nullptr,
                   bool with_hub = true) {
    // The inner block ends the invocation before the wait; afterwards only the Answer it shared is
    // read.
    auto answer = std::make_shared<Answer>();
    {
      // Passing no registry when with_hub is false is what produces the "state `hub` ... is not
      // managed" answers.
      shell::Invocation invocation = make_invocation(name, args, answer, with_hub ? states_ : nullptr);
      bool result = dispatch_command(invocation);
      if (taken) *taken = result;
      // A refused name must leave the invocation unanswered; the fixture then rejects it, so
      // wait() still has an envelope to return.
      if (!result) {
        EXPECT_TRUE(invocation.pending()) << "a refused name is left to the shell";
        invocation.reject("shell: not found");
      }
    }
    auto envelope = answer->wait();
    // Without an envelope the text "<no answer>" is returned, so the comparison fails readably.
    return envelope ? *envelope : "<no answer>";
  }

  std::shared_ptr<shell::StateRegistry> states_;
  std::shared_ptr<Hub> hub_;
};

// "hub_Load" differs from a table name only by case, so the dispatcher refuses it and the
// fixture's rejection is the answer.
TEST_F(Dispatcher, UnknownNamesAreLeftToTheShell) {
  bool taken = true;
  EXPECT_EQ(call("hub_Load", "{}", &taken), err("shell: not found"));
  EXPECT_FALSE(taken);
}

// hub_rescan ignores unknown keys and echoes the given source in the view; a missing source is an
// argument error; with no registry the error names the `hub` state.
TEST_F(Dispatcher, RescanAnswersTheViewWithTheSourcePassed) {
  EXPECT_EQ(call("hub_rescan", R"({"source":"cache","extra":[1]})"),
            ok(R"({"source":"cache","os":"windows","hub_version":"1.2.9","products":[]})"));
  EXPECT_EQ(call("hub_rescan", "{}"),
            err("invalid argument `source` of command `hub_rescan`: missing key"));
  EXPECT_EQ(call("hub_rescan", R"({"source":"x"})", nullptr, false),
            err("state `hub` of command `hub_rescan` is not managed"));
}

// Type errors name the argument and the command. An unknown id answers "unknown", but only once
// every key has been read: hub_reveal reports the missing path before the id is looked up.
TEST_F(Dispatcher, InlineArgumentRules) {
  EXPECT_EQ(call("hub_open", R"({"id":5})"),
            err("invalid argument `id` of command `hub_open`: invalid type: integer `5`, expected a string"));
  EXPECT_EQ(call("hub_open", R"({"id":"nope"})"), err("unknown"));
  EXPECT_EQ(call("hub_reveal", R"({"id":"nope"})"),
            err("invalid argument `path` of command `hub_reveal`: missing key"));
  EXPECT_EQ(call("hub_reveal", R"({"id":"nope","path":"/x"})"), err("unknown"));
  EXPECT_EQ(call("hub_manual", R"({"id":"nope","en":"yes"})"),
            err("invalid argument `en` of command `hub_manual`: invalid type: string \"yes\", expected a boolean"));
  EXPECT_EQ(call("hub_manual", R"({"id":"nope","en":true})"), err("unknown"));
  // `hub` is looked up before the first key is read.
  EXPECT_EQ(call("hub_manual", R"({})", nullptr, false), err("state `hub` of command `hub_manual` is not managed"));
  // A string key that is not accepted gives bad_link; a non-string key is a type error instead.
  EXPECT_EQ(call("open_link", R"({"key":"Website"})"), err("bad_link"));
  EXPECT_EQ(call("open_link", R"({"key":1})"),
            err("invalid argument `key` of command `open_link`: invalid type: integer `1`, expected a string"));
}

// Every case is taken by the dispatcher, because the task starts first and reports the key error
// as its answer. The cases also show that null is accepted for studioClients and that a map is
// refused where a list is expected.
TEST_F(Dispatcher, TasksReadTheirKeysAfterStarting) {
  struct Case {
    const char* name;
    const char* args;
    std::string expected;
  } cases[] = {
      {"hub_install", R"({"ids":["a",2]})",
       err("invalid argument `ids` of command `hub_install`: invalid type: integer `2`, expected a string")},
      {"hub_uninstall", R"({})", err("invalid argument `id` of command `hub_uninstall`: missing key")},
      {"account_profile", R"({"job":"j","source":"s","studioClients":3,"lang":"vi"})",
       err("invalid argument `studioClients` of command `account_profile`: invalid type: integer `3`, expected a "
           "string")},
      // Arguments accepted; no account folder can be made, so nobody is signed in.
      {"account_profile", R"({"job":"j","source":"s","lang":"vi"})", err("not_signed_in")},
      {"account_profile", R"({"job":"j","source":"s","studioClients":null,"lang":"vi"})", err("not_signed_in")},
      {"account_send_code", R"({"email":"a@b"})",
       err("invalid argument `lang` of command `account_send_code`: missing key")},
      {"account_verify_code", R"({"email":"a","code":"1","name":"n","consent":1})",
       err("invalid argument `consent` of command `account_verify_code`: invalid type: integer `1`, expected a "
           "boolean")},
      {"account_google_login", R"({})",
       err("invalid argument `consent` of command `account_google_login`: missing key")},
      {"report_bug", R"({"product":"p","version":"v","message":"m","extra":"e","images":{}})",
       err("invalid argument `images` of command `report_bug`: invalid type: map, expected a sequence")},
      {"account_ping", R"({})", ok("null")},
      {"report_bug", R"({"product":"p","version":"v","message":"m","extra":"","images":[]})", err("not_signed_in")},
  };
  for (const Case& c : cases) {
    bool taken = false;
    EXPECT_EQ(call(c.name, c.args, &taken), c.expected) << c.name << " " << c.args;
    EXPECT_TRUE(taken) << c.name;
  }
  // A failed argument read leaves the busy flag alone.
  EXPECT_FALSE(hub_->busy.load());
  // The load's state lookup happens in its task too.
  EXPECT_EQ(call("hub_load", "{}", nullptr, false), err("state `hub` of command `hub_load` is not managed"));
}

// The test has no usable data folder: loading the account answers null, while logging out fails
// with the folder-creation error carrying the OS text for error 20.
TEST_F(Dispatcher, AccountCommandsWithoutAUsableFolder) {
  EXPECT_EQ(call("account_load", "{}"), ok("null"));
  EXPECT_EQ(call("account_logout", "{}"), err("Không thể tạo thư mục dữ liệu: Not a directory (os error 20)"));
}

// An empty id list answers [] and unknown ids answer unknown, leaving busy false. With busy set,
// install and uninstall answer busy even for an unknown id, so the flag is checked before the
// lookup.
TEST_F(Dispatcher, InstallAndUninstallAnswer) {
  EXPECT_EQ(call("hub_install", R"({"ids":[]})"), ok("[]"));
  EXPECT_EQ(call("hub_install", R"({"ids":["nope"]})"), err("unknown"));
  EXPECT_EQ(call("hub_uninstall", R"({"id":"nope"})"), err("unknown"));
  EXPECT_FALSE(hub_->busy.load());
  hub_->busy.store(true);
  EXPECT_EQ(call("hub_install", R"({"ids":["nope"]})"), err("busy"));
  EXPECT_EQ(call("hub_uninstall", R"({"id":"nope"})"), err("busy"));
  // A refused argument never touches the flag, also while another command holds it.
  EXPECT_EQ(call("hub_install", R"({})"), err("invalid argument `ids` of command `hub_install`: missing key"));
  EXPECT_TRUE(hub_->busy.load());
  // Opening ignores the flag.
  EXPECT_EQ(call("hub_open", R"({"id":"nope"})"), err("unknown"));
  hub_->busy.store(false);
}

// An argument that is not an object is still accepted and sets sign_in_cancel; the flag is cleared
// at the end so later tests start clear.
TEST_F(Dispatcher, CancelGoogleSetsTheProcessWideFlag) {
  account::sign_in_cancel.store(false);
  EXPECT_EQ(call("account_cancel_google", "[not an object]"), ok("null"));
  EXPECT_TRUE(account::sign_in_cancel.load());
  EXPECT_EQ(call("account_cancel_google", "{}"), ok("null"));
  EXPECT_TRUE(account::sign_in_cancel.load());
  account::sign_in_cancel.store(false);
}

}  // namespace
}  // namespace ovlen
