// The link table, the manual-link choice, and the commands that start the
// browser or the file manager, with a stand-in xdg-open first on PATH.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "build_config.hpp"
#include "lib/links.hpp"
#include "support/stand_ins.hpp"
#include "support/temp_dir.hpp"

namespace ovlen {
namespace {

using test::StandIn;
using test::StandIns;

// A stand-in that signals its start, so a test can wait for a detached start.
test::StandIn signalling(int exit_code = 0) {
  test::StandIn behaviour;
  behaviour.exit_code = exit_code;
  behaviour.signals = true;
  return behaviour;
}

std::string error_of(const Status& status) { return status.ok() ? "ok" : status.error(); }

// Waits for the one detached start of the stand-in and returns its arguments.
std::vector<std::string> args_of_one_start(StandIns& stand_ins) {
  // The start is detached, so open_link can return before xdg-open has run; waiting for one
  // arrival first keeps calls() from being read too early.
  stand_ins.wait_arrivals(1);
  const auto calls = stand_ins.calls("xdg-open");
  EXPECT_EQ(calls.size(), 1u);
  // An empty record gives an empty vector, so back() is never called on nothing.
  return calls.empty() ? std::vector<std::string>{} : calls.back().args;
}

// A PATH on which no URL handler exists.
MapEnv env_without_handler(const test::TempDir& dir) { return MapEnv{{"PATH", dir.mkdir("empty-bin")}}; }

TEST(LinkTable, FourFixedHttpsPages) {
  const auto& table = link_table();
  std::set<std::string_view> keys;
  for (const LinkRow& row : table) {
    keys.insert(row.key);
    EXPECT_TRUE(row.url.starts_with("https://")) << row.key;
  }
  EXPECT_EQ(keys, (std::set<std::string_view>{"website", "facebook_group", "privacy", kAppLinkKey}));
  EXPECT_EQ(*link_address("privacy"), std::string(build::kDefaultBaseUrl) + "privacy.html");
  EXPECT_EQ(*link_address("website"), build::kWebsiteUrl);
  EXPECT_EQ(*link_address("facebook_group"), build::kCommunityGroupUrl);
  EXPECT_EQ(*link_address(kAppLinkKey), build::kAppPageUrl);
}

// Lookup is by exact bytes. Case changes, spaces, a prefix, a longer word, a hyphen for the
// underscore, the empty key, a trailing newline and an embedded NUL all give bad_link.
TEST(LinkTable, KeysMatchExactly) {
  const std::vector<std::string> keys{"Website", "website ", " website", "WEBSITE",  "privac",
                                      "privacyx", "facebook-group", "", "website\n", std::string("website\0", 8)};
  for (const std::string& key : keys) {
    const Result<std::string_view> url = link_address(key);
    ASSERT_FALSE(url.ok()) << '"' << key << '"';
    EXPECT_EQ(url.error(), "bad_link");
  }
}

// Each row gets its own StandIns, so every check sees one launch whose only argument is that row's
// URL.
TEST(OpenLink, OpensThePageOfTheKeyWithTheUrlHandler) {
  for (const LinkRow& row : link_table()) {
    StandIns stand_ins;
    stand_ins.add("xdg-open", signalling());
    EXPECT_EQ(error_of(open_link(row.key, stand_ins.env())), "ok") << row.key;
    EXPECT_EQ(args_of_one_start(stand_ins), std::vector<std::string>{std::string(row.url)});
  }
}

TEST(OpenLink, UnknownKeyStartsNothing) {
  StandIns stand_ins;
  stand_ins.add("xdg-open", signalling());
  EXPECT_EQ(error_of(open_link("Privacy", stand_ins.env())), "bad_link");
  EXPECT_EQ(error_of(open_link("privacy ", stand_ins.env())), "bad_link");
  // The next start is the only one recorded.
  EXPECT_EQ(error_of(open_link("website", stand_ins.env())), "ok");
  EXPECT_EQ(args_of_one_start(stand_ins), std::vector<std::string>{build::kWebsiteUrl});
}

// PATH names an empty folder, so no xdg-open is found and open_link reports browser.
TEST(OpenLink, FailsWithBrowserWhenTheHandlerCannotStart) {
  test::TempDir dir;
  EXPECT_EQ(error_of(open_link("privacy", env_without_handler(dir))), "browser");
}

// The en flag picks the en field, otherwise vi, and the other field is used only when the picked
// one is empty. Contents are not checked, so http and nonsense pass through, and two empty fields
// give "".
TEST(ManualLink, PreferredLanguageThenTheOtherByEmptinessOnly) {
  struct Case {
    catalog::Text manual;
    bool en;
    std::string chosen;
  };
  const std::vector<Case> cases{
      {{"https://vi", "https://en"}, true, "https://en"},
      {{"https://vi", "https://en"}, false, "https://vi"},
      {{"https://vi", ""}, true, "https://vi"},
      {{"", "https://en"}, false, "https://en"},
      {{"https://vi", "http://en"}, true, "http://en"},  // not empty: no fallback
      {{"nonsense", "https://en"}, false, "nonsense"},
      {{"", ""}, true, ""},
      {{"", ""}, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_manual_link(c.manual, c.en), c.chosen) << c.manual.vi << " | " << c.manual.en << " en=" << c.en;
  }
}

// Five plugin entries whose manual pairs cover: a vi link only, https vi with http en, none, a
// leading space with an uppercase scheme, and https in both.
class HubManual : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<HubEntry> entries;
    auto add = [&](std::string id, std::string vi, std::string en) {
      HubEntry entry;
      entry.product.id = std::move(id);
      entry.product.kind = "plugin";
      entry.product.manual = {std::move(vi), std::move(en)};
      entries.push_back(std::move(entry));
    };
    add("vi-only", "https://docs.example.invalid/glue/", "");
    add("http-en", "https://docs.example.invalid/glue/", "http://docs.example.invalid/glue/en.html");
    add("none", "", "");
    add("blank", " https://docs.example.invalid/", "HTTPS://docs.example.invalid/");
    add("both", "https://docs.example.invalid/m/", "https://docs.example.invalid/m/en.html");
    replace_products(hub, std::move(entries));
  }
  Hub hub;
};

// hub_manual makes the same choice and launches it. vi-only opens its vi link for either flag, and
// http-en with en=false opens its https vi link, because only the chosen field is checked.
TEST_F(HubManual, OpensTheChosenHttpsLink) {
  struct Case {
    std::string id;
    bool en;
    std::string opened;
  };
  const std::vector<Case> cases{
      {"vi-only", true, "https://docs.example.invalid/glue/"},
      {"vi-only", false, "https://docs.example.invalid/glue/"},
      {"both", true, "https://docs.example.invalid/m/en.html"},
      {"both", false, "https://docs.example.invalid/m/"},
      {"http-en", false, "https://docs.example.invalid/glue/"},
  };
  for (const Case& c : cases) {
    StandIns stand_ins;
    stand_ins.add("xdg-open", signalling());
    EXPECT_EQ(error_of(hub_manual(hub, c.id, c.en, stand_ins.env())), "ok") << c.id;
    EXPECT_EQ(args_of_one_start(stand_ins), std::vector<std::string>{c.opened}) << c.id;
  }
}

TEST_F(HubManual, RefusesWhatIsNotAnHttpsLink) {
  StandIns stand_ins;
  stand_ins.add("xdg-open", signalling());
  EXPECT_EQ(error_of(hub_manual(hub, "http-en", true, stand_ins.env())), "no_manual");
  EXPECT_EQ(error_of(hub_manual(hub, "none", true, stand_ins.env())), "no_manual");
  EXPECT_EQ(error_of(hub_manual(hub, "none", false, stand_ins.env())), "no_manual");
  EXPECT_EQ(error_of(hub_manual(hub, "blank", false, stand_ins.env())), "no_manual");
  EXPECT_EQ(error_of(hub_manual(hub, "blank", true, stand_ins.env())), "no_manual");
  EXPECT_EQ(error_of(hub_manual(hub, "missing", true, stand_ins.env())), "unknown");
  EXPECT_EQ(error_of(hub_manual(hub, "Both", true, stand_ins.env())), "unknown");
  EXPECT_TRUE(stand_ins.calls("xdg-open").empty());

  test::TempDir dir;
  // A valid link fails only at launch, as browser, when no handler is on PATH.
  EXPECT_EQ(error_of(hub_manual(hub, "both", true, env_without_handler(dir))), "browser");
}

// hub_reveal on a plug-in whose VST3 bundle lies in a temporary common-files folder.
class HubReveal : public ::testing::Test {
 protected:
  // env is copied from stand_ins before CommonProgramFiles is added, so it keeps the PATH that
  // finds xdg-open. The bundle folder is product.bundle plus .vst3 under VST3.
  void SetUp() override {
    HubEntry entry;
    entry.product.id = "ovlen-glue";
    entry.product.name = "Glue";
    entry.product.kind = "plugin";
    entry.product.bundle = "Glue Comp";
    replace_products(hub, {entry});
    bundle = dir.mkdir("Common Files/VST3/Glue Comp.vst3");
    stand_ins.add("xdg-open", signalling());
    env = stand_ins.env();
    env.set("CommonProgramFiles", dir / "Common Files");
  }
  Hub hub;
  test::TempDir dir;
  StandIns stand_ins;
  MapEnv env;
  std::string bundle;
};

// A detected bundle is revealed by opening its parent folder.
TEST_F(HubReveal, ShowsADetectedLocationInItsFolder) {
  EXPECT_EQ(error_of(hub_reveal(hub, "ovlen-glue", bundle, env)), "ok");
  EXPECT_EQ(args_of_one_start(stand_ins), std::vector<std::string>{dir / "Common Files/VST3"});
}

// The path must equal the detected one exactly. "Glue Comp.VST3", a trailing slash or backslash, a
// ./ segment, the parent folder and "" all give not_installed.
TEST_F(HubReveal, OnlyTheExactDetectedPathIsShown) {
  std::string upper = bundle;
  upper.replace(upper.size() - 4, 4, "VST3");
  for (const std::string& path : {upper, bundle + "/", bundle + "\\", dir / "Common Files/VST3/./Glue Comp.vst3",
                                  dir / "Common Files/VST3", std::string("")}) {
    EXPECT_EQ(error_of(hub_reveal(hub, "ovlen-glue", path, env)), "not_installed") << path;
  }
  EXPECT_EQ(error_of(hub_reveal(hub, "ovlen-gluE", bundle, env)), "unknown");
  EXPECT_TRUE(stand_ins.calls("xdg-open").empty());
}

// Nothing is cached: once the folder is removed, the same path gives not_installed. clear_calls
// empties the first launch's record, so the last check sees only the second call.
TEST_F(HubReveal, DetectsAfreshOnEveryCall) {
  ASSERT_EQ(error_of(hub_reveal(hub, "ovlen-glue", bundle, env)), "ok");
  args_of_one_start(stand_ins);
  std::filesystem::remove_all(bundle);
  stand_ins.clear_calls();
  EXPECT_EQ(error_of(hub_reveal(hub, "ovlen-glue", bundle, env)), "not_installed");
  EXPECT_TRUE(stand_ins.calls("xdg-open").empty());
}

// A fresh env loses the bundle location, so CommonProgramFiles is set again; the failure then
// comes from the launch and is named open_failed.
TEST_F(HubReveal, FailsWhenTheFileManagerCannotStart) {
  MapEnv no_handler = env_without_handler(dir);
  no_handler.set("CommonProgramFiles", dir / "Common Files");
  EXPECT_EQ(error_of(hub_reveal(hub, "ovlen-glue", bundle, no_handler)), "open_failed");
}

}  // namespace
}  // namespace ovlen
