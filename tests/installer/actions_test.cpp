// The install and uninstall commands over a hub with products whose
// installers are local files or served from 127.0.0.1, run through stand-ins.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "installer/actions.hpp"
#include "hub/hub.hpp"
#include "hub/hub_load.hpp"
#include "support.hpp"
#include "support/bundles.hpp"
#include "support/invocations.hpp"
#include "support/stand_ins.hpp"
#include "support/temp_dir.hpp"

namespace ovlen::installer {
namespace {

using test::exists;
using test_support::installer_app;

using test_support::place_stand_in;

// A plugin whose bundle is its id and whose silent arguments end with the id, so each installer
// call shows which product ran it. has_latest false leaves no release at all, which differs from a
// release with an empty url.
HubEntry entry(const std::string& id, const std::string& url, bool has_latest = true) {
  HubEntry e;
  e.product.id = id;
  e.product.name = id;
  e.product.kind = "plugin";
  e.product.bundle = id;
  e.product.win_silent_args = {"/S", id};
  if (has_latest) e.latest = catalog::Latest{"1.0.0", "", url};
  return e;
}

// A hub, the stand-ins, a data folder and a folder of installer files.
struct Bench {
  Hub hub;
  test::StandIns stand_ins;
  test::TempDir dir;
  test::PluginFolders folders;
  MapEnv env;
  DownloadOptions options;
  test::FakeApp app;

  Bench() {
    env = stand_ins.env();
    env.set("APPDATA", dir.mkdir("AppData"));
    env.set("CommonProgramFiles", folders.common()).set("LOCALAPPDATA", folders.local());
    // The options keep a pointer to env, so the Bench must outlive every call that uses them.
    options.env = &env;
    // msiexec receives the .msi packages, and setting powershell to fail makes an uninstall fail,
    // as tests below show.
    stand_ins.add("msiexec");
    stand_ins.add("powershell");
  }
  // A path inside the downloads folder under APPDATA; an empty name gives the folder itself.
  std::string downloads(const std::string& name) const { return dir / ("AppData/DuvazorErazo/Hub/Downloads/" + name); }
  // An installer file that logs its start as `name` and exits with `code`.
  std::string installer(const std::string& file, const std::string& name, test::StandIn behaviour = {}) {
    // Creates the part of file before its last slash, for example sources/a for "a/Setup.exe", or
    // just sources when there is no slash.
    dir.mkdir("sources/" + file.substr(0, file.rfind('/') == std::string::npos ? 0 : file.rfind('/')));
    const std::string path = dir / ("sources/" + file);
    place_stand_in(stand_ins, name, behaviour, path);
    return path;
  }
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    // Only the payloads are kept, since the event names do not vary in these tests.
    for (const auto& [event, payload] : app.events) out.push_back(payload);
    return out;
  }
};

// The exact JSON of one progress event; progress is passed as text so that values such as 0.0 and
// -1.0 match the output literally.
std::string ev(const std::string& id, const std::string& phase, const std::string& progress,
               const std::string& error = "") {
  return R"({"id":")" + id + R"(","phase":")" + phase + R"(","progress":)" + progress + R"(,"error":")" + error +
         R"("})";
}

// An empty id list succeeds with no failures, sends no events and leaves the flag free.
TEST(InstallCommand, EmptyListAnswersEmptyAndFreesTheFlag) {
  Bench b;
  Result<FailureList> result = hub_install(installer_app(b.app), b.hub, {}, b.options);
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result->empty());
  EXPECT_EQ(serialize_failures(*result), "[]");
  EXPECT_TRUE(b.app.events.empty());
  EXPECT_FALSE(b.hub.busy.load());
}

TEST(InstallCommand, UnknownIdFailsBeforeAnyWork) {
  Bench b;
  const std::string source = b.installer("Setup.exe", "setup");
  replace_products(b.hub, {entry("glue", source), entry("comp", source)});
  // Ids are checked before any download: one unknown id rejects the whole command, nothing is sent
  // and the downloads folder is never created.
  EXPECT_EQ(hub_install(installer_app(b.app), b.hub, {"glue", "comp", "nope"}, b.options).error(), "unknown");
  EXPECT_TRUE(b.app.events.empty());
  EXPECT_FALSE(exists(b.downloads("")));
  EXPECT_FALSE(b.hub.busy.load());
  Hub empty;
  EXPECT_EQ(hub_install(installer_app(b.app), empty, {"glue"}, b.options).error(), "unknown");
  // A following call with known ids is accepted.
  EXPECT_TRUE(hub_install(installer_app(b.app), b.hub, {"glue"}, b.options).ok());
}

TEST(InstallCommand, BusyLeavesTheHolderAlone) {
  Bench b;
  replace_products(b.hub, {entry("glue", "")});
  // busy is set by hand to stand for a running command; both commands refuse it and must not clear
  // a flag they did not set.
  b.hub.busy = true;
  EXPECT_EQ(hub_install(installer_app(b.app), b.hub, {"glue"}, b.options).error(), "busy");
  EXPECT_EQ(hub_uninstall(installer_app(b.app), b.hub, "glue", b.env).error(), "busy");
  EXPECT_TRUE(b.hub.busy.load());
  EXPECT_TRUE(b.app.events.empty());
}

TEST(InstallCommand, EventsOfEachKindOfProduct) {
  Bench b;
  const std::string source = b.installer("Setup.exe", "setup");
  // No release and an empty url both fail as no_build without a download, a local file downloads
  // and installs, and a missing file fails during its download as not_found.
  replace_products(b.hub, {entry("none", "", false), entry("nourl", ""), entry("local", source),
                           entry("missing", b.dir / "sources/missing.exe")});
  Result<FailureList> result = hub_install(installer_app(b.app), b.hub, {"none", "nourl", "local", "missing"}, b.options);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(serialize_failures(*result), R"([["none","no_build"],["nourl","no_build"],["missing","not_found"]])");
  // Products with nothing to download fail first, downloads run in list order, and installs start
  // only after every download; install events carry -1.0 as their progress.
  EXPECT_EQ(b.events(), (std::vector<std::string>{
                            ev("none", "error", "0.0", "no_build"),
                            ev("nourl", "error", "0.0", "no_build"),
                            ev("local", "download", "0.0"),
                            ev("local", "download", "1.0"),
                            ev("missing", "download", "0.0"),
                            ev("missing", "error", "0.0", "not_found"),
                            ev("local", "install", "-1.0"),
                            ev("local", "done", "1.0"),
                        }));
  const auto calls = b.stand_ins.calls("setup");
  ASSERT_EQ(calls.size(), 1u);
  // The installer runs with the product's silent arguments and nothing else.
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"/S", "local"}));
  EXPECT_FALSE(exists(b.downloads("Setup.exe")));  // deleted after its success
  // The source file itself is never removed.
  EXPECT_TRUE(exists(source));
  EXPECT_FALSE(b.hub.busy.load());
}

TEST(InstallCommand, EveryInstallIsAnnouncedBeforeTheFirstRuns) {
  Bench b;
  replace_products(b.hub, {entry("a", b.installer("a/Setup.exe", "sa")), entry("b", b.installer("b/Other.msi", "sb")),
                           entry("c", b.installer("c/Third.exe", "sc"))});
  Result<FailureList> result = hub_install(installer_app(b.app), b.hub, {"a", "b", "c"}, b.options);
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result->empty());
  const std::vector<std::string> events = b.events();
  // Three products with four events each make 12: the download starts and ends come first, then
  // indexes 6 to 8 announce the installs and 9 to 11 report done.
  ASSERT_EQ(events.size(), 12u);
  EXPECT_EQ(std::vector<std::string>(events.begin() + 9, events.end()),
            (std::vector<std::string>{ev("a", "done", "1.0"), ev("b", "done", "1.0"), ev("c", "done", "1.0")}));
  EXPECT_EQ(std::vector<std::string>(events.begin() + 6, events.begin() + 9),
            (std::vector<std::string>{ev("a", "install", "-1.0"), ev("b", "install", "-1.0"),
                                      ev("c", "install", "-1.0")}));
  // The package went to msiexec, in its downloaded place.
  const auto msi = b.stand_ins.calls("msiexec");
  ASSERT_EQ(msi.size(), 1u);
  // The .msi is not run directly but handed to msiexec with /i, its downloaded path and /passive.
  EXPECT_EQ(msi[0].args, (std::vector<std::string>{"/i", b.downloads("Other.msi"), "/passive"}));
}

TEST(InstallCommand, FailuresInTheOrderTheyHappen) {
  Bench b;
  replace_products(b.hub, {entry("first", b.installer("1/Setup.exe", "s1", test_support::exits(2))),
                           entry("second", b.installer("2/Second.exe", "s2")),
                           entry("third", b.dir / "sources/none.exe")});
  Result<FailureList> result = hub_install(installer_app(b.app), b.hub, {"first", "second", "third"}, b.options);
  ASSERT_TRUE(result.ok());
  // Download failures are recorded when they happen, before any install runs, so third's not_found
  // comes ahead of first's exit 2 although first was listed first.
  EXPECT_EQ(serialize_failures(*result), R"([["third","not_found"],["first","install_failed:exit 2"]])");
  EXPECT_TRUE(exists(b.downloads("Setup.exe")));  // a failed install keeps its file
  EXPECT_FALSE(exists(b.downloads("Second.exe")));
  // The first installer's failure does not stop the second from running and finishing.
  EXPECT_EQ(b.events().back(), ev("second", "done", "1.0"));
}

TEST(InstallCommand, ARepeatedIdIsDownloadedAndInstalledEachTimeUnderItsOwnName) {
  Bench b;
  replace_products(b.hub, {entry("glue", b.installer("Setup.exe", "setup"))});
  Result<FailureList> result = hub_install(installer_app(b.app), b.hub, {"glue", "glue"}, b.options);
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result->empty());
  EXPECT_EQ(b.stand_ins.calls("setup").size(), 2u);
  EXPECT_FALSE(exists(b.downloads("Setup.exe")));
  // Each copy runs and is deleted after its success, including the second one saved under a
  // numbered name.
  EXPECT_FALSE(exists(b.downloads("Setup-2.exe")));
}

TEST(InstallCommand, AllDownloadsFailedRunsNothing) {
  Bench b;
  replace_products(b.hub, {entry("a", b.dir / "sources/x.exe"), entry("b", b.dir / "sources/y.exe")});
  Result<FailureList> result = hub_install(installer_app(b.app), b.hub, {"a", "b"}, b.options);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(serialize_failures(*result), R"([["a","not_found"],["b","not_found"]])");
  for (const std::string& e : b.events()) EXPECT_EQ(e.find("\"install\""), std::string::npos);
  EXPECT_TRUE(b.stand_ins.calls().empty());
}

TEST(InstallCommand, ALocalSourceInTheDownloadsFolderIsNeitherCopiedNorDeleted) {
  Bench b;
  b.dir.mkdir("AppData/DuvazorErazo/Hub/Downloads");
  const std::string in_place = b.downloads("Setup.exe");
  place_stand_in(b.stand_ins, "setup", {}, in_place);
  replace_products(b.hub, {entry("glue", in_place), entry("again", "file://" + in_place)});
  Result<FailureList> result = hub_install(installer_app(b.app), b.hub, {"glue", "again"}, b.options);
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result->empty());
  EXPECT_EQ(b.stand_ins.calls("setup").size(), 2u);
  EXPECT_TRUE(exists(in_place));
}

TEST(UninstallCommand, Answers) {
  Bench b;
  replace_products(b.hub, {entry("glue", "")});
  // An unknown id is refused and leaves the flag free.
  EXPECT_EQ(hub_uninstall(installer_app(b.app), b.hub, "nope", b.env).error(), "unknown");
  EXPECT_FALSE(b.hub.busy.load());
  // A folder bundle named after the product's bundle is removed by a successful uninstall.
  const std::string bundle = b.folders.folder_bundle(b.folders.vst3(), "glue.vst3");
  EXPECT_TRUE(hub_uninstall(installer_app(b.app), b.hub, "glue", b.env).ok());
  EXPECT_FALSE(exists(bundle));
  EXPECT_FALSE(b.hub.busy.load());
  // A file bundle is put in the same place, and with powershell set to exit 1 the uninstall
  // answers uninstall_failed.
  b.folders.write(b.folders.vst3() + "/glue.vst3", "file bundle");
  b.stand_ins.add("powershell", test_support::exits(1));
  EXPECT_EQ(hub_uninstall(installer_app(b.app), b.hub, "glue", b.env).error(), "uninstall_failed");
  EXPECT_FALSE(b.hub.busy.load());
  EXPECT_TRUE(b.app.events.empty());  // an uninstall sends no progress
}

// While an installer runs (it waits at its gate) every other install or
// uninstall is refused, the product list can be replaced, and once the answer
// has come the next command is accepted.
TEST(InstallCommand, ConcurrentCommandsAreRefusedWhileAnInstallRuns) {
  Bench b;
  replace_products(b.hub, {entry("slow", b.installer("Slow.exe", "slow", test_support::blocking())),
                           entry("glue", b.installer("Glue.exe", "glue"))});
  auto running = std::async(std::launch::async, [&] { return hub_install(installer_app(b.app), b.hub, {"slow"}, b.options); });
  // Waiting for the blocking installer to arrive ensures the install holds the busy flag before
  // the other commands are tried.
  b.stand_ins.wait_arrivals(1);
  test::FakeApp other;
  EXPECT_EQ(hub_install(installer_app(other), b.hub, {"glue"}, b.options).error(), "busy");
  EXPECT_EQ(hub_uninstall(installer_app(b.app), b.hub, "glue", b.env).error(), "busy");
  EXPECT_TRUE(other.events.empty());
  replace_products(b.hub, {entry("glue", b.installer("Glue.exe", "glue"))});  // a catalog load meanwhile
  b.stand_ins.release("slow");
  Result<FailureList> result = running.get();
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result->empty());
  EXPECT_FALSE(b.hub.busy.load());
  // Another install is accepted once the first has answered.
  EXPECT_TRUE(hub_install(installer_app(other), b.hub, {"glue"}, b.options).ok());
}

// An install and an uninstall sent together while catalog loads replace the
// product list: at most one of them is refused with "busy", each that runs
// ends well, and the flag is free at the end.
TEST(InstallCommand, ConcurrentInstallUninstallAndCatalogLoad) {
  // Ten rounds, each with a fresh Bench, try different interleavings of the three threads.
  for (int round = 0; round < 10; ++round) {
    Bench b;
    const std::string source = b.installer("Setup.exe", "setup");
    const std::string feed = b.dir.write("feeds/glue.json", R"({"version":"1.0.0","windows":"file://)" + source + R"("})");
    const std::string catalog = b.dir.write(
        "catalog.json", R"({"base_url":"https://example.invalid/","products":[{"id":"glue","name":"Glue",)"
                        R"("kind":"plugin","bundle":"glue","feed":"file://)" + feed + R"("}]})");
    b.env.set("OVLEN_HUB_CATALOG", catalog).set("USERPROFILE", b.dir.mkdir("home"));
    HubLoadOptions load_options;
    load_options.env = &b.env;
    ASSERT_TRUE(hub_load(b.hub, load_options).ok());
    Result<FoundProduct> loaded = find_product(b.hub, "glue");
    ASSERT_TRUE(loaded.ok() && loaded->latest);
    ASSERT_EQ(loaded->latest->url, "file://" + source);
    // One shared future releases all three threads together so that their calls overlap.
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    auto install = std::async(std::launch::async, [&] {
      start.wait();
      return hub_install(installer_app(b.app), b.hub, {"glue"}, b.options);
    });
    auto uninstall = std::async(std::launch::async, [&] {
      start.wait();
      return hub_uninstall(installer_app(b.app), b.hub, "glue", b.env);
    });
    auto load = std::async(std::launch::async, [&] {
      start.wait();
      for (int i = 0; i < 2; ++i) EXPECT_TRUE(hub_load(b.hub, load_options).ok());
    });
    go.set_value();
    const Result<FailureList> installed = install.get();
    const Status uninstalled = uninstall.get();
    load.get();
    // Only install and uninstall take the busy flag, so at most one of them can be refused.
    const int busy = (!installed.ok() && installed.error() == "busy") + (!uninstalled.ok() && uninstalled.error() == "busy");
    EXPECT_LE(busy, 1);
    // An install that ran must succeed even when loads replaced the product list during it.
    if (installed.ok()) {
      EXPECT_TRUE(installed->empty()) << serialize_failures(*installed);
    }
    if (uninstalled.error() != "busy") {
      EXPECT_TRUE(uninstalled.ok()) << uninstalled.error();
    }
    // Whatever the interleaving, the flag must be free once all three threads have finished.
    EXPECT_FALSE(b.hub.busy.load());
  }
}

}  // namespace
}  // namespace ovlen::installer
