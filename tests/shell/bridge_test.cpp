// The page bridge apart from the web engine: routing and channels, with the
// windows replaced by a recorder of the scripts run in each page.
#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "shell/acl.hpp"
#include "shell/channel.hpp"
#include "support/invocations.hpp"
#include "support/temp_dir.hpp"

namespace ovlen::shell {
namespace {

using test::Answer;
using test::err;
using test::ok;

class FakeWindow final : public Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  Status unminimize() override { return {}; }
  Status show() override { return {}; }
  Status set_focus() override { return {}; }
  std::string title() const override { return "Ovlen Hub"; }
  bool is_maximized() const override { return false; }
  void toggle_maximize() override {}

  bool open = true;
  std::vector<std::string> scripts;

 private:
  std::string label_;
};

class FakeHost final : public BridgeHost {
 public:
  FakeWindow main{"main"};
  Window* main_window() override { return &main; }
  Window* find_window(std::string_view label) override {
    return label == main.label() && main.open ? &main : nullptr;
  }
  void run_script(Window& window, const std::string& script) override {
    static_cast<FakeWindow&>(window).scripts.push_back(script);
  }
  void toggle_devtools(Window&) override {}
  // The test's thread stands for the main loop: work from it runs at once,
  // work from other threads waits for run_posted().
  void post_to_main(std::function<void()> fn) override {
    if (std::this_thread::get_id() == main_thread) return fn();
    std::lock_guard guard(lock);
    posted.push_back(std::move(fn));
  }
  void run_posted() {
    for (;;) {
      std::vector<std::function<void()>> batch;
      {
        std::lock_guard guard(lock);
        batch.swap(posted);
      }
      if (batch.empty()) return;
      for (auto& fn : batch) fn();
    }
  }

  std::thread::id main_thread = std::this_thread::get_id();
  std::mutex lock;
  std::vector<std::function<void()>> posted;
};

// A bridge on the fake host whose program hook answers "hub_rescan" and hands
// every call's invocation to `calls`.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hook_ = [](Invocation& invocation) {
      if (invocation.command() != "hub_rescan") return false;
      invocation.resolve_null();
      return true;
    };
    bridge_ = std::make_shared<Bridge>(
        Bridge::Parts{&context_, &plugins_, &hook_, std::make_shared<test::FakeApp>(), nullptr, &host_, nullptr});
    bridge_->page_loaded("main");
  }

  // The answer of one message of the page.
  std::string post(std::string command, std::string_view args = "{}") {
    auto answer = std::make_shared<Answer>();
    bridge_->receive("ovlen://localhost/", std::move(command), args,
                     Responder([answer](std::string envelope) { answer->put(std::move(envelope)); }));
    auto envelope = answer->wait(std::chrono::seconds(0));
    return envelope ? *envelope : "<no answer>";
  }

  // A channel that a command of the page received as its argument "onEvent".
  Channel channel_from_page(std::uint64_t id) {
    std::optional<Channel> channel;
    hook_ = [&](Invocation& invocation) {
      auto made = Channel::from_arg(invocation, "onEvent");
      if (made) channel.emplace(*made);
      invocation.resolve_null();
      return true;
    };
    post("take_channel", R"({"onEvent":"__CHANNEL__:)" + std::to_string(id) + "\"}");
    EXPECT_TRUE(channel);
    return *channel;
  }

  void run_main_loop() { host_.run_posted(); }

  AppContext context_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHook hook_;
  FakeHost host_;
  std::shared_ptr<Bridge> bridge_;
};

std::string callback(std::uint64_t id, const std::string& payload) { return callback_script(id, payload); }

TEST_F(BridgeTest, RoutesProgramCommandsAndRefusesOthers) {
  EXPECT_EQ(post("hub_rescan"), ok("null"));
  EXPECT_EQ(post("hub_rescanX"), err("Command hub_rescanX not found"));
  // Names are compared whole, NUL bytes and all; the empty name is not a command.
  EXPECT_EQ(post(std::string("hub_rescan\0junk", 15)), err(std::string("Command hub_rescan\0junk not found", 33)));
  EXPECT_EQ(post(""), err("Command  not found"));
  EXPECT_EQ(post("hub_rescan", std::string("{}\0junk", 7)).substr(0, 40), err("invalid arguments of command hub_rescan: ").substr(0, 40));
  auto none = std::make_shared<Answer>();
  bridge_->receive("ovlen://localhost/", std::nullopt, "{}",
                   Responder([none](std::string envelope) { none->put(std::move(envelope)); }));
  EXPECT_EQ(none->wait(std::chrono::seconds(0)), err("a call needs a command identifier"));
  EXPECT_EQ(post("hub_rescan", "{"), err("invalid arguments of command hub_rescan: " + parse_json("{").error()));
  auto answer = std::make_shared<Answer>();
  bridge_->receive("https://example.invalid/", "hub_rescan", "{}",
                   Responder([answer](std::string envelope) { answer->put(std::move(envelope)); }));
  EXPECT_EQ(answer->wait(std::chrono::seconds(0)),
            err("the bridge accepts calls only from the application's own pages"));
}

TEST_F(BridgeTest, ChannelSendsNumberedMessagesThenTheEndOnce) {
  Channel channel = channel_from_page(9);
  EXPECT_EQ(channel.id(), 9u);
  EXPECT_TRUE(channel.send(nlohmann::ordered_json{{"event", "Started"}, {"data", {{"contentLength", 10}}}}));
  EXPECT_TRUE(channel.send_json("\"text\""));
  channel.end();
  channel.end();
  EXPECT_FALSE(channel.send_json("1")) << "nothing is sent after the end";
  run_main_loop();
  EXPECT_EQ(host_.main.scripts,
            (std::vector<std::string>{
                callback(9, R"({"index":0,"message":{"event":"Started","data":{"contentLength":10}}})"),
                callback(9, R"({"index":1,"message":"text"})"), callback(9, R"({"end":2})")}));
}

// Messages sent from several threads reach the page in the order in which
// they were numbered, each once, with the end last.
// (Not named for the thread sanitizer: the hand-off goes through GLib's main
// loop, whose locks are invisible to it.)
TEST_F(BridgeTest, ChannelMessagesFromAnyThreadArriveInOrder) {
  Channel channel = channel_from_page(3);
  constexpr int kThreads = 6, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([channel, t]() mutable {
      for (int i = 0; i < kEach; ++i) channel.send_json(std::to_string(t * kEach + i));
    });
  }
  for (auto& thread : threads) thread.join();
  channel.end();
  run_main_loop();
  const auto& scripts = host_.main.scripts;
  ASSERT_EQ(scripts.size(), static_cast<std::size_t>(kThreads * kEach + 1));
  std::vector<int> last_of_thread(kThreads, -1);
  for (int index = 0; index < kThreads * kEach; ++index) {
    const std::string prefix = callback(3, "{\"index\":" + std::to_string(index) + ",\"message\":");
    const std::string& script = scripts[index];
    ASSERT_TRUE(script.starts_with(prefix.substr(0, prefix.size() - 3))) << script;
    // Each thread's own messages keep their order.
    const int value = std::stoi(script.substr(script.find("\\\"message\\\":") + 12));
    EXPECT_GT(value % kEach, last_of_thread[value / kEach]);
    last_of_thread[value / kEach] = value % kEach;
  }
  EXPECT_EQ(scripts.back(), callback(3, "{\"end\":" + std::to_string(kThreads * kEach) + "}"));
}

TEST_F(BridgeTest, ChannelOfAPageThatWentAwayIsDroppedQuietly) {
  Channel reloaded = channel_from_page(1);
  Channel closed = channel_from_page(2);
  reloaded.send_json("1");
  run_main_loop();
  EXPECT_EQ(host_.main.scripts.size(), 1u);

  // Another document: its callback 1 is not the channel of the first one.
  bridge_->page_loaded("main");
  reloaded.send_json("2");
  reloaded.end();
  run_main_loop();
  EXPECT_EQ(host_.main.scripts.size(), 1u);

  bridge_->window_closed("main");
  host_.main.open = false;
  closed.send_json("3");
  run_main_loop();
  EXPECT_EQ(host_.main.scripts.size(), 1u);

  // A channel that outlives the whole bridge.
  bridge_.reset();
  closed.send_json("4");
  closed.end();
  run_main_loop();
  EXPECT_EQ(host_.main.scripts.size(), 1u);

  // A channel of a call that came from no page.
  Channel nowhere(Caller{}, 5);
  EXPECT_TRUE(nowhere.send_json("5"));
  run_main_loop();
  EXPECT_EQ(host_.main.scripts.size(), 1u);
}

TEST_F(BridgeTest, ChannelArgumentMustNameAChannel) {
  auto answer = std::make_shared<Answer>();
  for (const char* args : {R"({})", R"({"onEvent":5})", R"({"onEvent":"__CHANNEL__:"})",
                           R"({"onEvent":"__CHANNEL__:1x"})", R"({"onEvent":"__channel__:1"})",
                           R"({"onEvent":"__CHANNEL__:-1"})"}) {
    Invocation invocation = test::make_invocation("download", args, answer);
    EXPECT_FALSE(Channel::from_arg(invocation, "onEvent")) << args;
  }
  Invocation invocation = test::make_invocation("download", R"({"onEvent":"__CHANNEL__:18446744073709551615"})", answer);
  auto channel = Channel::from_arg(invocation, "onEvent");
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->id(), 18446744073709551615u);
  Invocation wrong = test::make_invocation("download", R"({"onEvent":"x"})", answer);
  EXPECT_EQ(Channel::from_arg(wrong, "onEvent").error(),
            "invalid argument `onEvent` of command `download`: expected a channel \"__CHANNEL__:<number>\", found "
            "the string \"x\"");
}

// The page closes what the shell holds for it by number, once.
TEST_F(BridgeTest, ResourcesCloseForgetsTheHeldObject) {
  Capability capability;
  capability.identifier = "test";
  capability.windows = {"main"};
  capability.permissions = {"core:resources:default"};
  auto table = resolve_permissions(shell_manifests(), {capability});
  ASSERT_TRUE(table) << table.error();
  context_.permissions = *table;
  auto resources = std::make_shared<ResourceTable>();
  bridge_ = std::make_shared<Bridge>(Bridge::Parts{&context_, &plugins_, &hook_, std::make_shared<test::FakeApp>(),
                                                   nullptr, &host_, resources});
  bridge_->page_loaded("main");
  const std::uint32_t rid = resources->add(std::make_shared<int>(1));
  const std::string args = R"({"rid":)" + std::to_string(rid) + "}";
  EXPECT_EQ(post("plugin:resources|close", args), ok("null"));
  EXPECT_FALSE(resources->get<int>(rid));
  EXPECT_EQ(post("plugin:resources|close", args), err("no resource is held under rid " + std::to_string(rid)));
}

}  // namespace
}  // namespace ovlen::shell

namespace ovlen::shell {
namespace {

// The page's own channel client, on the shell's injected script, gets what
// the native side sends in order, even when the scripts run out of order.
TEST_F(BridgeTest, ChannelReachesThePageClientInOrder) {
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  Channel channel = channel_from_page(1);  // the page client's first callback number
  std::thread sender([channel]() mutable {
    channel.send(nlohmann::ordered_json{{"event", "Started"}, {"data", {{"contentLength", 3}}}});
    for (int i = 0; i < 3; ++i) channel.send(nlohmann::ordered_json{{"event", "Progress"}, {"data", {{"chunkLength", 1}}}});
    channel.send(nlohmann::ordered_json{{"event", "Finished"}});
    channel.end();
  });
  sender.join();
  run_main_loop();
  ASSERT_EQ(host_.main.scripts.size(), 6u);

  test::TempDir dir;
  const std::string scripts = dir / "scripts.json";
  {
    std::ofstream out(scripts);
    out << nlohmann::json(host_.main.scripts).dump();
  }
  const std::string command = "node " OVLEN_SOURCE_DIR "/tests/shell/page_client/channel_client.mjs " OVLEN_SOURCE_DIR
                              "/src/shell/gtk/bridge.js " OVLEN_SOURCE_DIR "/ui/src/bridge/core.js " + scripts;
  FILE* node = popen(command.c_str(), "r");
  ASSERT_NE(node, nullptr);
  std::string output;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, node)) output.append(buffer, n);
  ASSERT_EQ(pclose(node), 0) << output;
  EXPECT_EQ(output,
            R"({"id":1,"received":[{"event":"Started","data":{"contentLength":3}},)"
            R"({"event":"Progress","data":{"chunkLength":1}},{"event":"Progress","data":{"chunkLength":1}},)"
            R"({"event":"Progress","data":{"chunkLength":1}},{"event":"Finished"}]})"
            "\n");
}

}  // namespace
}  // namespace ovlen::shell
