// Installing and uninstalling a plug-in through the real program: a local
// catalog whose feed and installer come from 127.0.0.1, the installer a script
// that puts a bundle into the plug-in folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "harness.hpp"
#include "support/http_server.hpp"

namespace ovlen::e2e {
namespace {

using test::exists;

// Runs the program under a private X server with a fresh profile whose folder variables point into
// a temporary directory, and serves a one-product catalog's feed and a shell-script installer from
// a local HTTP server. It then drives the page's bridge in order: load, install while collecting
// "hub-progress" events, rescan, uninstall, rescan. The installer writes an Info.plist with
// version 2.3.4 under $CommonProgramFiles/VST3, and the rescan must report that version and that
// bundle path. Each step checks the state the previous one left, so the calls must come in this
// order.
TEST(ProgramInstall, InstallThenUninstallAPlugin) {
  Xvfb xvfb;
  // Without a display the program cannot run, so the test is skipped rather than failed.
  if (!xvfb.ok()) GTEST_SKIP() << "Xvfb did not start";
  Profile profile;
  const std::string appdata = profile.root.mkdir("AppData");
  const std::string common = profile.root.mkdir("Common Files");
  const std::string local = profile.root.mkdir("Local");

  test::HttpServer server;
  server.route("/feeds/e2e-glue.json",
               test::Reply::text(R"({"version":"2.3.4","notes":"E2E","windows":"downloads/E2E%20Glue%20Setup.exe"})"));
  // With set -e, a failed mkdir or write makes the script fail; the folder name is the catalog's
  // "bundle" value plus ".vst3".
  const std::string installer =
      "#!/bin/sh\n"
      "set -e\n"
      "b=\"$CommonProgramFiles/VST3/E2E Glue.vst3/Contents\"\n"
      "mkdir -p \"$b\"\n"
      "printf '%s' '<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
      "<key>CFBundleShortVersionString</key><string>2.3.4</string></dict></plist>' > \"$b/Info.plist\"\n";
  // Both the encoded and the decoded path are routed, so the download is served whichever form the
  // request uses.
  server.route("/downloads/E2E%20Glue%20Setup.exe", test::Reply::text(installer, 200, "application/octet-stream"));
  server.route("/downloads/E2E Glue Setup.exe", test::Reply::text(installer, 200, "application/octet-stream"));

  const std::string catalog = profile.root / "catalog.json";
  std::ofstream(catalog) << R"({"base_url":")" << server.url("/") << R"(","products":[)"
                         << R"({"id":"e2e-glue","name":"E2E Glue","kind":"plugin","formats":["VST3"],)"
                         << R"("bundle":"E2E Glue","feed":"feeds/e2e-glue.json","feed_kind":"plugin"}]})";

  // The folder variables added below keep the download folder and the installer's
  // $CommonProgramFiles inside the profile's temporary root.
  EnvMap env = profile.env(xvfb.display());
  env["APPDATA"] = appdata;
  env["CommonProgramFiles"] = common;
  env["LOCALAPPDATA"] = local;
  env["USERPROFILE"] = profile.home_dir;
  env["OVLEN_HUB_CATALOG"] = catalog;
  WebDriver driver(kProgram, env);
  ASSERT_TRUE(driver.ok()) << driver.error();

  CallResult load = call(driver, "hub_load", nlohmann::json::object());
  ASSERT_TRUE(load.ok) << load.error;
  ASSERT_EQ(load.value["products"].size(), 1u) << load.value.dump();
  // Nothing is on disk yet, so the one product must be "available".
  EXPECT_EQ(load.value["products"][0]["status"], "available") << load.value.dump();

  // Listen to "hub-progress", install, and collect the events until "done"
  // or "error" for the product.
  nlohmann::json events = driver.execute_async(
      "const done = arguments[0]; const bridge = window.__OVLEN_INTERNALS__; const seen = [];"
      "let answer = null;"
      "const finish = () => { if (answer && seen.length && ['done','error'].includes(seen[seen.length-1].phase))"
      "  done(JSON.stringify({events: seen, answer})); };"
      "const handler = bridge.register((message) => { seen.push(message.payload); finish(); });"
      "bridge.postMessage('plugin:event|listen', JSON.stringify({event: 'hub-progress', target: {kind: 'Any'}, handler}))"
      ".then(() => bridge.postMessage('hub_install', JSON.stringify({ids: ['e2e-glue']})))"
      ".then((envelope) => { answer = JSON.parse(envelope); finish(); });");
  ASSERT_TRUE(events.is_string()) << events.dump();
  // The script calls back with one JSON string holding both the events and the install answer.
  // finish() fires only once both are present, since they may arrive in either order.
  const nlohmann::json result = nlohmann::json::parse(events.get<std::string>());
  EXPECT_EQ(result["answer"], nlohmann::json::parse(R"({"ok":true,"value":[]})")) << result.dump();
  const nlohmann::json& seen = result["events"];
  // The minimum is three events: download first, install second to last, done last.
  ASSERT_GE(seen.size(), 3u) << seen.dump();
  EXPECT_EQ(seen.front(), nlohmann::json::parse(R"({"id":"e2e-glue","phase":"download","progress":0.0,"error":""})"));
  EXPECT_EQ(seen[seen.size() - 2]["phase"], "install");
  EXPECT_EQ(seen.back(), nlohmann::json::parse(R"({"id":"e2e-glue","phase":"done","progress":1.0,"error":""})"));
  // After installing, the downloaded installer must no longer be in the Downloads folder.
  EXPECT_FALSE(exists(appdata + "/DuvazorErazo/Hub/Downloads/E2E Glue Setup.exe"));

  const std::string bundle = common + "/VST3/E2E Glue.vst3";
  // The rescan re-reads the disk, so the bundle the script made should now show as installed.
  CallResult rescan = call(driver, "hub_rescan", {{"source", "dev"}});
  ASSERT_TRUE(rescan.ok) << rescan.error;
  const nlohmann::json& product = rescan.value["products"][0];
  EXPECT_EQ(product["status"], "installed") << product.dump();
  EXPECT_EQ(product["installed"]["version"], "2.3.4") << product.dump();
  EXPECT_EQ(product["installed"]["locations"][0]["path"], bundle) << product.dump();

  CallResult uninstall = call(driver, "hub_uninstall", {{"id", "e2e-glue"}});
  ASSERT_TRUE(uninstall.ok) << uninstall.error;
  EXPECT_TRUE(uninstall.value.is_null());
  // Uninstalling removes the whole .vst3 folder, so the next rescan reports "available" again.
  EXPECT_FALSE(exists(bundle));
  CallResult after = call(driver, "hub_rescan", {{"source", "dev"}});
  ASSERT_TRUE(after.ok) << after.error;
  EXPECT_EQ(after.value["products"][0]["status"], "available") << after.value.dump();
  // Ending the session closes the program's window.
  driver.quit();
}

}  // namespace
}  // namespace ovlen::e2e
