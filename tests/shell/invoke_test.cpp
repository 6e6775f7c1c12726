/*
 * Tests Responder, which answers a call exactly once, rejects with kUnansweredText when dropped
 * unanswered, and hands its duty over on move. It also tests the JSON envelopes that carry
 * answers, Invocation's typed argument readers with their error texts, and StateRegistry lookup
 * through an Invocation. Each Answer collects what a responder's callback sent and is compared
 * with the ok and err helpers or with literal envelope text.
 */
#include "shell/invoke.hpp"

#include <gtest/gtest.h>

#include "support/invocations.hpp"

namespace ovlen::shell {
namespace {

using test::Answer;
using test::err;
using test::make_invocation;
using test::ok;

TEST(Responder, AnswersExactlyOnceAndRejectsWhenDroppedUnanswered) {
  auto answer = std::make_shared<Answer>();
  {
    // The callback holds the shared Answer, so the Answer outlives the responder that writes into
    // it.
    Responder responder([answer](std::string e) { answer->put(std::move(e)); });
    responder.resolve_json("[1,2]");
    // The first answer stands; count() below confirms that the later reject sent nothing.
    responder.reject("late");  // ignored
    EXPECT_FALSE(responder.pending());
  }
  EXPECT_EQ(answer->count(), 1u);
  EXPECT_EQ(answer->wait(), ok("[1,2]"));

  auto dropped = std::make_shared<Answer>();
  { Responder responder([dropped](std::string e) { dropped->put(std::move(e)); }); }
  EXPECT_EQ(dropped->wait(), err(std::string(kUnansweredText)));

  // Moving hands the duty over; the moved-from responder answers nothing.
  auto moved = std::make_shared<Answer>();
  {
    Responder first([moved](std::string e) { moved->put(std::move(e)); });
    // The moved-from responder is no longer pending and sends nothing when destroyed; a count of 1
    // shows only the moved-to responder answered.
    Responder second(std::move(first));
    EXPECT_FALSE(first.pending());
    second.resolve_json("null");
  }
  EXPECT_EQ(moved->count(), 1u);

  // Assigning over a pending responder answers the old call first.
  auto old_call = std::make_shared<Answer>();
  auto new_call = std::make_shared<Answer>();
  {
    Responder target([old_call](std::string e) { old_call->put(std::move(e)); });
    // Move-assignment over a pending responder first answers the old call with the unanswered
    // text, then takes over the new one.
    target = Responder([new_call](std::string e) { new_call->put(std::move(e)); });
    target.resolve_json("1");
  }
  EXPECT_EQ(old_call->wait(), err(std::string(kUnansweredText)));
  EXPECT_EQ(new_call->wait(), ok("1"));
}

TEST(Responder, EnvelopesAreCompactJsonAndErrorsAreEscaped) {
  // ok_envelope inserts the value text unchanged, while error_envelope escapes the quotes and the
  // newline as JSON.
  EXPECT_EQ(ok_envelope("{\"a\":1}"), "{\"ok\":true,\"value\":{\"a\":1}}");
  EXPECT_EQ(error_envelope("say \"hi\"\n"), "{\"ok\":false,\"error\":\"say \\\"hi\\\"\\n\"}");
  // Invalid UTF-8 in an error text is replaced, never thrown on.
  EXPECT_EQ(error_envelope("a\xff"), "{\"ok\":false,\"error\":\"a\xEF\xBF\xBD\"}");
}

// The first letter of name selects the reader; args is the call's JSON, and expected is the exact
// envelope text.
struct ArgCase {
  const char* name;
  const char* args;
  const char* expected;  // envelope
};

class ArgumentReaders : public ::testing::TestWithParam<ArgCase> {};

// Each case reads one key with the reader named by the key itself.
void read_and_answer(Invocation& invocation, const std::string& key) {
  if (key == "s") {
    auto v = invocation.string_arg("s");
    if (!v) return invocation.reject(v.error());
    return invocation.resolve(nlohmann::json(*v));
  }
  if (key == "b") {
    auto v = invocation.bool_arg("b");
    if (!v) return invocation.reject(v.error());
    return invocation.resolve(nlohmann::json(*v));
  }
  if (key == "o") {
    auto v = invocation.optional_string_arg("o");
    if (!v) return invocation.reject(v.error());
    // The optional reader succeeds with an empty value for a missing key or a null, and fails only
    // on a wrong type.
    return v->has_value() ? invocation.resolve(nlohmann::json(**v)) : invocation.resolve_null();
  }
  if (key == "l") {
    auto v = invocation.string_list_arg("l");
    if (!v) return invocation.reject(v.error());
    return invocation.resolve(nlohmann::json(*v));
  }
  if (key == "j") {
    auto v = invocation.json_list_arg("j");
    if (!v) return invocation.reject(v.error());
    // ordered_json keeps the object's keys in their input order ("z" before "a") in the answer.
    return invocation.resolve(nlohmann::ordered_json(*v));
  }
  auto v = invocation.u64_arg("n");
  if (!v) return invocation.reject(v.error());
  invocation.resolve(nlohmann::json(*v));
}

TEST_P(ArgumentReaders, ReadOneKey) {
  const ArgCase& c = GetParam();
  auto answer = std::make_shared<Answer>();
  Invocation invocation = make_invocation("cmd_x", c.args, answer);
  // The key is the first character of the case name; for example, "o_null" reads "o".
  std::string key(c.name, 1);
  read_and_answer(invocation, key);
  EXPECT_EQ(answer->wait(), c.expected);
}

// Errors read "invalid argument `<key>` of command `<command>`: <reason>". Extra keys such as
// "other" do not disturb a read, and -1 is refused by the unsigned reader.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentReaders,
    ::testing::Values(
        ArgCase{"s_ok", R"({"s":"x","other":1})", R"({"ok":true,"value":"x"})"},
        ArgCase{"s_missing", R"({})", R"({"ok":false,"error":"invalid argument `s` of command `cmd_x`: missing key"})"},
        ArgCase{"s_number", R"({"s":5})",
                R"({"ok":false,"error":"invalid argument `s` of command `cmd_x`: invalid type: integer `5`, expected a string"})"},
        ArgCase{"s_null", R"({"s":null})",
                R"({"ok":false,"error":"invalid argument `s` of command `cmd_x`: invalid type: null, expected a string"})"},
        ArgCase{"b_ok", R"({"b":false})", R"({"ok":true,"value":false})"},
        ArgCase{"b_string", R"({"b":"true"})",
                R"({"ok":false,"error":"invalid argument `b` of command `cmd_x`: invalid type: string \"true\", expected a boolean"})"},
        ArgCase{"o_missing", R"({})", R"({"ok":true,"value":null})"},
        ArgCase{"o_null", R"({"o":null})", R"({"ok":true,"value":null})"},
        ArgCase{"o_text", R"({"o":""})", R"({"ok":true,"value":""})"},
        ArgCase{"o_number", R"({"o":1})",
                R"({"ok":false,"error":"invalid argument `o` of command `cmd_x`: invalid type: integer `1`, expected a string"})"},
        ArgCase{"l_ok", R"({"l":["a","b"]})", R"({"ok":true,"value":["a","b"]})"},
        ArgCase{"l_empty", R"({"l":[]})", R"({"ok":true,"value":[]})"},
        ArgCase{"l_number_inside", R"({"l":["a",2]})",
                R"({"ok":false,"error":"invalid argument `l` of command `cmd_x`: invalid type: integer `2`, expected a string"})"},
        ArgCase{"l_not_list", R"({"l":"a"})",
                R"({"ok":false,"error":"invalid argument `l` of command `cmd_x`: invalid type: string \"a\", expected a sequence"})"},
        ArgCase{"j_kept_in_order", R"({"j":[{"z":1,"a":[true,null]},"x",1.5]})",
                R"({"ok":true,"value":[{"z":1,"a":[true,null]},"x",1.5]})"},
        ArgCase{"n_ok", R"({"n":7})", R"({"ok":true,"value":7})"},
        ArgCase{"n_negative", R"({"n":-1})",
                R"({"ok":false,"error":"invalid argument `n` of command `cmd_x`: invalid type: integer `-1`, expected a non-negative integer"})"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Shared {
  int value = 3;
};

// state<T> finds the object registered for T; the name passed only appears in the error text. An
// unregistered type and a null registry both give that error.
TEST(StateRegistry, LookupByTypeAndMissingStateText) {
  auto states = std::make_shared<StateRegistry>();
  states->manage(std::make_shared<Shared>());
  auto answer = std::make_shared<Answer>();
  Invocation invocation = make_invocation("hub_rescan", "{}", answer, states);
  auto shared = invocation.state<Shared>("shared");
  ASSERT_TRUE(shared);
  EXPECT_EQ((*shared)->value, 3);
  auto missing = invocation.state<int>("hub");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "state `hub` of command `hub_rescan` is not managed");
  Invocation without = make_invocation("hub_open", "{}", answer, nullptr);
  EXPECT_EQ(without.state<Shared>("hub").error(), "state `hub` of command `hub_open` is not managed");
}

TEST(StateRegistryDeathTest, SecondRegistrationOfATypeIsFatal) {
  // The threadsafe style runs the statement in a newly started copy of the test binary instead of
  // a plain fork of this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Managing a second object of the same type ends the process with code 101 and a message
  // containing "already managed".
  EXPECT_EXIT(
      {
        StateRegistry states;
        states.manage(std::make_shared<Shared>());
        states.manage(std::make_shared<Shared>());
      },
      ::testing::ExitedWithCode(101), "already managed");
}

}  // namespace
}  // namespace ovlen::shell
