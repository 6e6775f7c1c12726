// A user's walk through the real program against the local services, driven
// through the page with clicks and typing: sign-in with an e-mail code, the
// rack as the served catalog implies it, an install and an uninstall, a bug
// report with a screenshot, and the update strip on the settings screen. A
// screenshot of every step goes to <artifacts>/screens/walkthrough-NN-*.png.
// Needs a build with OVLEN_TEST_ENDPOINT_OVERRIDES=ON; skipped otherwise.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "build_config.hpp"
#include "harness.hpp"
#include "platform/base64.hpp"

namespace ovlen::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kScreens = std::string(OVLEN_E2E_ARTIFACTS) + "/screens";
// The services start, sign a package and answer within this; a line they
// owe (a code, a kept report) comes within it too.
constexpr std::chrono::seconds kServicesLimit{90};
// The version of the plug-in bundle put in place before the start: older than
// any release.
const std::string kOldVersion = "0.0.1";
const std::string kEmail = "walk@example.com";

// ---------------------------------------------------------------------------
// Plain helpers

size_t append_body(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// GET `url`: the status (0 when nothing answered) and the body.
std::pair<long, std::string> http_get(const std::string& url) {
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return {status, body};
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

using test::exists;

// The text after `prefix` up to the end of its line, on the first line that
// starts with it; none while there is no whole such line.
std::optional<std::string> line_after(const std::string& text, const std::string& prefix) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return std::nullopt;
    if (text.compare(at, prefix.size(), prefix) == 0) return text.substr(at + prefix.size(), end - at - prefix.size());
    at = end + 1;
  }
  return std::nullopt;
}

// Dotted versions compared part by part as numbers: <0, 0, >0.
int compare_versions(const std::string& a, const std::string& b) {
  std::istringstream left(a), right(b);
  std::string x, y;
  while (true) {
    const bool more_left = static_cast<bool>(std::getline(left, x, '.'));
    const bool more_right = static_cast<bool>(std::getline(right, y, '.'));
    if (!more_left && !more_right) return 0;
    const long l = more_left ? std::strtol(x.c_str(), nullptr, 10) : 0;
    const long r = more_right ? std::strtol(y.c_str(), nullptr, 10) : 0;
    if (l != r) return l < r ? -1 : 1;
  }
}

// The engraved name of a unit: without a leading "Ovlen ", in capitals.
std::string engraved(std::string name) {
  if (name.size() > 6 && (name.compare(0, 6, "Ovlen ") == 0 || name.compare(0, 6, "ovlen ") == 0)) name.erase(0, 6);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

std::string js(const std::string& text) { return nlohmann::json(text).dump(); }

// An XPath string literal (the names here hold no double quote).
std::string xq(const std::string& text) { return "\"" + text + "\""; }

// ---------------------------------------------------------------------------
// What the served catalog implies

struct Expected {
  std::string id, name, kind, bundle;
  bool soon = false;
  std::string latest;     // empty: no release
  bool download = false;  // the release has a download for this computer
  std::string status;     // the status the rack shows
  std::string status_text;
  bool soon_tab = false;  // listed under "Coming soon"
};

std::string status_text(const Expected& p, const std::string& installed) {
  if (p.status == "update") return p.latest + " available \xC2\xB7 you have " + installed;
  if (p.status == "installed") return "Installed \xC2\xB7 v" + installed;
  if (p.status == "available") return "v" + p.latest + " \xC2\xB7 not installed";
  if (!p.latest.empty() && !p.download) return "Not available for this computer yet";
  return "Coming soon";
}

// The listed products of the catalog at `catalog_url` with their releases as
// the served feeds give them; `old_bundle` is the bundle put in place with
// kOldVersion. Empty with `error` set when the catalog cannot be read.
std::vector<Expected> expected_products(const std::string& catalog_url, const std::string& old_bundle,
                                        std::string& error) {
  const auto [status, body] = http_get(catalog_url);
  const nlohmann::json catalog = nlohmann::json::parse(body, nullptr, false);
  if (status != 200 || !catalog.is_object() || !catalog.contains("products")) {
    error = "the catalog " + catalog_url + " answered " + std::to_string(status) + ": " + body.substr(0, 200);
    return {};
  }
  const std::string base = catalog.value("base_url", std::string());
  std::vector<Expected> products;
  for (const nlohmann::json& item : catalog["products"]) {
    Expected p;
    p.id = item.value("id", std::string());
    p.name = item.value("name", std::string());
    p.kind = item.value("kind", std::string());
    p.bundle = item.value("bundle", std::string());
    p.soon = item.value("soon", false);
    if (item.value("hidden", false) || p.id.empty() || (p.kind != "plugin" && p.kind != "app")) continue;
    const std::string feed = item.value("feed", std::string());
    if (!feed.empty()) {
      const std::string url = feed.starts_with("http://") || feed.starts_with("https://") ? feed : base + feed;
      const auto [feed_status, feed_body] = http_get(url);
      const nlohmann::json release = nlohmann::json::parse(feed_body, nullptr, false);
      if (feed_status == 200 && release.is_object()) {
        std::string version = release.value("version", std::string());
        while (version.starts_with('v')) version.erase(0, 1);
        p.latest = version;
        std::string windows;
        if (item.value("feed_kind", std::string()) != "hub-manifest") windows = release.value("windows", std::string());
        if (windows.empty() && item.contains("downloads") && item["downloads"].is_object()) {
          windows = item["downloads"].value("windows", std::string());
        }
        p.download = !p.latest.empty() && !windows.empty();
      }
    }
    const bool downloadable = p.download && !p.soon;
    if (p.kind == "plugin" && !old_bundle.empty() && p.bundle == old_bundle && !p.latest.empty()) {
      p.status = downloadable && compare_versions(p.latest, kOldVersion) > 0 ? "update" : "installed";
    } else {
      p.status = downloadable ? "available" : "unreleased";
    }
    p.status_text = status_text(p, kOldVersion);
    p.soon_tab = p.soon || p.status == "unreleased";
    products.push_back(std::move(p));
  }
  return products;
}

// ---------------------------------------------------------------------------
// The page

std::string click_xpath(WebDriver& driver, const std::string& xpath) {
  const std::string element = driver.find_xpath(xpath);
  if (element.empty()) return "finding " + xpath + ": " + driver.error();
  return driver.click(element) ? std::string() : "clicking " + xpath + ": " + driver.error();
}

// XPath of the product unit engraved `name`, and of the slot holding it.
std::string unit_xpath(const std::string& name) {
  return "//article[contains(concat(' ', normalize-space(@class), ' '), ' unit ')]"
         "[.//span[@class='u-name' and normalize-space()=" +
         xq(name) + "]]";
}
std::string slot_xpath(const std::string& name) {
  return "//div[contains(concat(' ', normalize-space(@class), ' '), ' slot ')][." + unit_xpath(name).substr(1) + "]";
}

// The JavaScript expression of the product unit engraved `name` (or null).
std::string unit_js(const std::string& name) {
  return "[...document.querySelectorAll('.rack-slots article.unit')].find((u) => "
         "u.querySelector('.u-name')?.textContent.trim() === " +
         js(name) + ")";
}

// The product units the page shows now: name, status class, status text and
// the text of the action control.
nlohmann::json shown_units(WebDriver& driver) {
  return driver.execute(
      "const statuses = ['installed', 'update', 'available', 'offline', 'unreleased'];"
      "return [...document.querySelectorAll('.rack-slots article.unit')].map((u) => ({"
      "  name: u.querySelector('.u-name')?.textContent.trim() ?? '',"
      "  status: statuses.find((s) => u.classList.contains(s)) ?? '',"
      "  text: u.querySelector('.u-status span')?.textContent.trim() ?? '',"
      "  action: u.querySelector(':scope > .u-body > .btn, :scope > .u-body > .ok-chip,"
      "    :scope > .u-body > .muted-chip')?.textContent.trim() ?? ''}));");
}

// Records, from now on, every change of the unit named in `window.__walk.watch`
// (status text and line-meter classes) and every toast text shown.
void start_recorder(WebDriver& driver) {
  driver.execute(
      "if (window.__walk) return;"
      "const walk = window.__walk = {watch: '', phases: [], toasts: []};"
      "const record = () => {"
      "  const toast = document.querySelector('.toast')?.textContent.trim();"
      "  if (toast && walk.toasts[walk.toasts.length - 1] !== toast) walk.toasts.push(toast);"
      "  const unit = [...document.querySelectorAll('.rack-slots article.unit')]"
      "    .find((u) => u.querySelector('.u-name')?.textContent.trim() === walk.watch);"
      "  if (!unit) return;"
      "  const meter = unit.querySelector('.line-meter');"
      "  const phase = (unit.querySelector('.u-status span')?.textContent.trim() ?? '') +"
      "    ' | ' + (meter ? meter.className : 'no meter');"
      "  if (walk.phases[walk.phases.length - 1] !== phase) walk.phases.push(phase);"
      "};"
      "new MutationObserver(record).observe(document.body,"
      "  {subtree: true, childList: true, characterData: true, attributes: true});");
}

std::string toast_seen(WebDriver& driver, const std::string& text, const std::string& what) {
  return wait_until(driver, "window.__walk.toasts.includes(" + js(text) + ")", what);
}

class Walkthrough : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!build::kTestEndpointOverrides) GTEST_SKIP() << "built without OVLEN_TEST_ENDPOINT_OVERRIDES";
#if !defined(OVLEN_LOCAL_SERVICES) || !defined(OVLEN_LOCAL_REG)
    GTEST_SKIP() << "the local services or the reg stand-in are not built";
#else
    if (!xvfb_.ok()) GTEST_SKIP() << "Xvfb did not start";
    fs::create_directories(kScreens);
    state_ = root_ / "services";
    // The package the update site signs and offers: a copy of the program.
    package_ = root_ / "package/ovlen-hub";
    fs::create_directories(root_ / "package");
    fs::copy_file(kProgram, package_);
    EnvMap env;
    if (const char* path = std::getenv("PATH")) env["PATH"] = path;
    env["HOME"] = root_.mkdir("services-home");
    env["LANG"] = "C.UTF-8";
    services_.emplace(std::vector<std::string>{OVLEN_LOCAL_SERVICES, "--state", state_, "--package", package_}, env,
                      Child::Output::keep);
    ASSERT_GT(services_->pid(), 0) << "the local services did not start";
    const bool ready = services_->wait_for_output(
        Child::Stream::out, [](const std::string& out) { return out.find("\nready\n") != std::string::npos; },
        kServicesLimit);
    ASSERT_TRUE(ready) << "the local services wrote no \"ready\" line; standard output:\n"
                       << services_->read_stdout() << "\nstandard error:\n"
                       << services_->read_stderr();
    std::istringstream lines(services_->read_stdout());
    for (std::string line; std::getline(lines, line) && line != "ready";) {
      const std::size_t equals = line.find('=');
      ASSERT_NE(equals, std::string::npos) << "not a variable line: " << line;
      variables_[line.substr(0, equals)] = line.substr(equals + 1);
    }
    for (const char* name : {"OVLEN_HUB_CATALOG", "OVLEN_TEST_BACKEND_URL", "OVLEN_TEST_GOOGLE_AUTH_URL",
                             "OVLEN_TEST_UPDATER_ENDPOINT", "OVLEN_TEST_UPDATER_PUBKEY"}) {
      ASSERT_TRUE(variables_.contains(name)) << "the services did not name " << name;
    }
#endif
  }

  // The environment of the program: the services' addresses and key, the
  // Windows folders of this run, the registry stand-in first on PATH and a
  // link opener that opens nothing.
  EnvMap program_env() {
    EnvMap env = profile_.env(xvfb_.display());
    for (const auto& [name, value] : variables_) env[name] = value;
    env["APPDATA"] = appdata_;
    env["LOCALAPPDATA"] = local_;
    env["USERPROFILE"] = profile_.home_dir;
    env["CommonProgramFiles"] = common_;
    env["OVLEN_LOCAL_REGISTRY"] = registry_;
    const std::string opener = bin_.write("xdg-open", "#!/bin/sh\nexit 0\n");
    ::chmod(opener.c_str(), 0755);
#ifdef OVLEN_LOCAL_REG
    env["PATH"] = fs::path(OVLEN_LOCAL_REG).parent_path().string() + ":" + bin_.path() + ":" + env["PATH"];
#endif
    return env;
  }

  // A plug-in bundle with `version` in the plug-in folder, as its installer
  // leaves it.
  std::string put_bundle(const std::string& bundle, const std::string& version) {
    const std::string path = common_ + "/VST3/" + bundle + ".vst3";
    fs::create_directories(path + "/Contents");
    std::ofstream(path + "/Contents/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
           "<key>CFBundleShortVersionString</key><string>"
        << version << "</string></dict></plist>";
    return path;
  }

  // Waits for the settled page (fonts loaded, no finite animation running)
  // and keeps its screenshot as walkthrough-<name>.png.
  void shot(WebDriver& driver, const std::string& name) {
    const std::string settled = wait_until(
        driver,
        "document.fonts.status === 'loaded' && document.getAnimations().every((a) => a.playState !== 'running' ||"
        " a.effect.getComputedTiming().endTime === Infinity)",
        "the page to settle before the screenshot " + name);
    EXPECT_EQ(settled, "");
    const std::string png = driver.screenshot_png();
    EXPECT_EQ(png.substr(0, 4), "\x89PNG") << "screenshot " << name << ": " << driver.error();
    std::ofstream(kScreens + "/walkthrough-" + name + ".png", std::ios::binary) << png;
  }

  Xvfb xvfb_;
  Profile profile_;
  test::TempDir root_;
  test::TempDir bin_;
  std::string state_, package_;
  std::optional<Child> services_;
  std::map<std::string, std::string> variables_;
  const std::string appdata_ = root_.mkdir("AppData-Roaming");
  const std::string local_ = root_.mkdir("AppData-Local");
  const std::string common_ = root_.mkdir("Common Files");
  const std::string registry_ = root_.mkdir("registry");
};

TEST_F(Walkthrough, SignInRackInstallUninstallReportAndUpdate) {
  // What the served catalog implies: one plug-in is put in place in an older
  // version (it shows "update"), another is installed and removed.
  std::string error;
  std::vector<Expected> plan = expected_products(variables_["OVLEN_HUB_CATALOG"], "", error);
  ASSERT_FALSE(plan.empty()) << error;
  std::vector<const Expected*> plugins;
  for (const Expected& p : plan) {
    if (p.kind == "plugin" && p.status == "available" && !p.bundle.empty()) plugins.push_back(&p);
  }
  ASSERT_GE(plugins.size(), 2u) << "the catalog needs two released plug-ins";
  const std::string old_bundle = plugins[0]->bundle;
  const std::string install_id = plugins[1]->id;
  put_bundle(old_bundle, kOldVersion);
  plan = expected_products(variables_["OVLEN_HUB_CATALOG"], old_bundle, error);
  ASSERT_FALSE(plan.empty()) << error;
  const Expected* target = nullptr;
  const Expected* updatable = nullptr;
  for (const Expected& p : plan) {
    if (p.id == install_id) target = &p;
    if (p.bundle == old_bundle) updatable = &p;
  }
  ASSERT_TRUE(target && updatable);
  ASSERT_EQ(updatable->status, "update");

  WebDriver driver(kProgram, program_env());
  ASSERT_TRUE(driver.ok()) << driver.error();
  const nlohmann::json size = driver.execute("return [innerWidth, innerHeight];");
  EXPECT_EQ(size, nlohmann::json::parse("[1120, 720]")) << "the window does not open at its design size";

  // 1. Sign-in with an e-mail code, in English.
  const std::string email_field = ".login-wrap input[type=email]";
  ASSERT_EQ(wait_for(driver, email_field, "the sign-in screen"), "");
  ASSERT_EQ(act(driver, ".lang-pick .seg-2 button:nth-child(2)"), "");
  ASSERT_EQ(wait_until(driver, "document.querySelector('.lang-pick .seg-2 button.on')?.textContent === 'English'",
                       "English to be chosen"),
            "");
  ASSERT_EQ(act(driver, email_field, kEmail), "");
  const std::string send = ".login-wrap button.btn-accent.login-wide:not([disabled])";
  ASSERT_EQ(wait_for(driver, send, "the send button to be enabled"), "");
  shot(driver, "01-sign-in");
  ASSERT_EQ(act(driver, send), "");
  ASSERT_EQ(wait_for(driver, ".login-wrap input.login-code", "the code field"), "");
  const std::string code_prefix = "Sign-in code for " + kEmail + ": ";
  ASSERT_TRUE(services_->wait_for_output(
      Child::Stream::err, [&](const std::string& err) { return line_after(err, code_prefix).has_value(); },
      kServicesLimit))
      << "no code line from the services:\n"
      << services_->read_stderr();
  const std::string code = *line_after(services_->read_stderr(), code_prefix);
  ASSERT_EQ(code.size(), 6u) << code;
  ASSERT_EQ(wait_until(driver, "document.querySelector('.login-info')?.textContent.includes(" + js(kEmail) + ")",
                       "the line that the code was sent"),
            "");
  ASSERT_EQ(act(driver, ".login-wrap input.login-code", code), "");
  const std::string confirm = ".login-wrap button.btn-primary.login-wide:not([disabled])";
  ASSERT_EQ(wait_for(driver, confirm, "the confirm button to be enabled"), "");
  shot(driver, "02-sign-in-code");
  ASSERT_EQ(act(driver, confirm), "");
  ASSERT_EQ(wait_for(driver, ".hub .rack", "the rack after signing in"), "");
  EXPECT_EQ(driver.execute("return document.querySelector('.login-wrap') === null;"), true);

  // 2. The rack: every listed product with the status the catalog implies,
  // released ones first, then the coming ones; the tab counts and the update
  // chip agree.
  start_recorder(driver);
  ASSERT_EQ(wait_for(driver, ".rack-slots article.unit", "the products on the rack"), "");
  std::vector<const Expected*> order;
  for (const Expected& p : plan) {
    if (!p.soon_tab) order.push_back(&p);
  }
  for (const Expected& p : plan) {
    if (p.soon_tab) order.push_back(&p);
  }
  ASSERT_EQ(wait_until(driver, "document.querySelectorAll('.rack-slots article.unit').length === " +
                                   std::to_string(order.size()),
                       "all " + std::to_string(order.size()) + " products"),
            "");
  const nlohmann::json units = shown_units(driver);
  ASSERT_EQ(units.size(), order.size()) << units.dump(1);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Expected& p = *order[i];
    const nlohmann::json& unit = units[i];
    EXPECT_EQ(unit["name"], engraved(p.name)) << "unit " << i;
    EXPECT_EQ(unit["status"], p.status) << p.id;
    EXPECT_EQ(unit["text"], p.status_text) << p.id;
    if (p.soon) {
      EXPECT_EQ(unit["text"], "Coming soon") << p.id;
      EXPECT_EQ(unit["action"], "Soon") << p.id;
    }
  }
  int plugin_count = 0, app_count = 0, soon_count = 0;
  for (const Expected& p : plan) (p.soon_tab ? soon_count : p.kind == "plugin" ? plugin_count : app_count) += 1;
  const nlohmann::json counts =
      driver.execute("return [...document.querySelectorAll('.unit-1u .tabs button em')].map((e) => e.textContent);");
  EXPECT_EQ(counts, nlohmann::json({std::to_string(plan.size()), std::to_string(plugin_count),
                                    std::to_string(app_count), std::to_string(soon_count), "1"}))
      << "tab counts: All, Plugin, App, Coming soon, My Rack";
  EXPECT_EQ(driver.execute("return document.querySelector('.new-chip b')?.textContent ?? '';"), "1");
  // The update check of the start answers with the strip above the units
  // (its offer is checked on the settings screen).
  ASSERT_EQ(wait_for(driver, ".rack-slots .unit-1u.thin", "the update strip"), "");
  shot(driver, "03-rack");
  // The coming ones are under their tab.
  ASSERT_EQ(click_xpath(driver, "//nav[@class='tabs']/button[contains(., 'Coming soon')]"), "");
  ASSERT_EQ(wait_until(driver,
                       "document.querySelectorAll('.rack-slots article.unit').length === " +
                           std::to_string(soon_count) + " && document.querySelector('.rack-slots .unit.blank')",
                       "the coming-soon tab"),
            "");
  const nlohmann::json soon_units = shown_units(driver);
  nlohmann::json soon_names = nlohmann::json::array();
  for (const Expected& p : plan) {
    if (p.soon_tab) soon_names.push_back(engraved(p.name));
  }
  nlohmann::json shown_names = nlohmann::json::array();
  for (const nlohmann::json& unit : soon_units) {
    shown_names.push_back(unit["name"]);
    EXPECT_EQ(unit["status"], "unreleased") << unit.dump();
  }
  EXPECT_EQ(shown_names, soon_names);
  shot(driver, "04-coming-soon");
  ASSERT_EQ(click_xpath(driver, "//nav[@class='tabs']/button[contains(., 'All')]"), "");
  ASSERT_EQ(wait_until(driver, "document.querySelectorAll('.rack-slots article.unit').length === " +
                                   std::to_string(order.size()),
                       "the All tab again"),
            "");

  // 3. Install one plug-in: its unit goes through the download to "done" and
  // shows it installed; it is on My Rack and its bundle in the plug-in folder.
  const std::string name = engraved(target->name);
  driver.execute("window.__walk.watch = " + js(name) + "; window.__walk.phases = [];");
  ASSERT_EQ(click_xpath(driver, unit_xpath(name) + "//button[contains(@class, 'btn-primary')]"), "");
  const std::string installed_text = "Installed \xC2\xB7 v" + target->latest;
  ASSERT_EQ(wait_until(driver, "window.__walk.phases.some((p) => / line-meter .*\\bdone\\b/.test(p))",
                       "the line meter of " + name + " to reach done"),
            "");
  ASSERT_EQ(wait_until(driver, unit_js(name) + "?.querySelector('.u-status span')?.textContent === " +
                                   js(installed_text),
                       name + " to show " + installed_text),
            "");
  // The unit showed the download before the meter's end.
  const nlohmann::json phases = driver.execute("return window.__walk.phases;");
  ASSERT_TRUE(phases.is_array()) << phases.dump();
  std::optional<std::size_t> downloading, done;
  for (std::size_t i = 0; i < phases.size(); ++i) {
    const std::string phase = phases[i].get<std::string>();
    if (!downloading && phase.starts_with("Downloading")) downloading = i;
    if (!done && phase.find(" done") != std::string::npos) done = i;
  }
  EXPECT_TRUE(downloading && done && *downloading < *done) << phases.dump(1);
  EXPECT_EQ(toast_seen(driver, "Done. Restart your DAW (or rescan plugins) to load the new version.", "the install toast"),
            "");
  shot(driver, "05-installed");
  const std::string bundle = common_ + "/VST3/" + target->bundle + ".vst3";
  EXPECT_TRUE(exists(bundle)) << bundle;
  EXPECT_NE(read_all(bundle + "/Contents/Info.plist").find("<string>" + target->latest + "</string>"),
            std::string::npos)
      << "the installed bundle is not of the feed's version";

  ASSERT_EQ(act(driver, ".tabs.rack-tab button"), "");
  ASSERT_EQ(wait_until(driver,
                       "document.querySelector('.tabs.rack-tab button.on') && " + unit_js(name) +
                           " && document.querySelectorAll('.rack-slots article.unit').length === 2",
                       "My Rack with the two installed plug-ins"),
            "");
  const nlohmann::json rack = shown_units(driver);
  EXPECT_EQ(rack.size(), 2u) << rack.dump(1);
  EXPECT_EQ(driver.execute("return document.querySelectorAll('.rack-slots .unit.blank.empty-slot').length;"), 3);
  shot(driver, "06-my-rack");

  // 4. Uninstall it through its drawer and the confirmation.
  ASSERT_EQ(click_xpath(driver, unit_xpath(name) + "//button[contains(@class, 'u-title')]"), "");
  const std::string uninstall = slot_xpath(name) + "//div[@class='drawer-tray']//button[contains(@class, 'danger-outline')]";
  ASSERT_EQ(wait_until(driver, "document.querySelector('.drawer-tray .danger-outline')", "the drawer's uninstall button"),
            "");
  ASSERT_EQ(click_xpath(driver, uninstall), "");
  const std::string question = "Uninstall " + target->name + "?";
  ASSERT_EQ(wait_until(driver, "document.querySelector('.overlay .dialog h3')?.textContent === " + js(question),
                       "the uninstall confirmation"),
            "");
  shot(driver, "07-uninstall-confirm");
  ASSERT_EQ(act(driver, ".overlay .dialog .btn-danger"), "");
  ASSERT_EQ(wait_until(driver,
                       "!document.querySelector('.overlay') && !" + unit_js(name) +
                           " && document.querySelectorAll('.rack-slots article.unit').length === 1",
                       name + " to leave My Rack"),
            "");
  EXPECT_EQ(toast_seen(driver, target->name + " was removed.", "the uninstall toast"), "");
  EXPECT_FALSE(exists(bundle)) << bundle;
  EXPECT_TRUE(exists(common_ + "/VST3/" + old_bundle + ".vst3")) << "the other plug-in went too";
  shot(driver, "08-uninstalled");

  // 5. A bug report with a screenshot, from the settings screen. The image is
  // made in the page and dropped on the dialog as a file.
  ASSERT_EQ(act(driver, ".avatar-btn"), "");
  ASSERT_EQ(wait_for(driver, "section.settings", "the settings screen"), "");
  ASSERT_EQ(click_xpath(driver, "//section[@class='settings']//button[contains(., 'Report a bug')]"), "");
  ASSERT_EQ(wait_for(driver, ".bug-dialog textarea", "the bug-report dialog"), "");
  const std::string message = "The meter stopped moving after I reopened the session.";
  ASSERT_EQ(act(driver, ".bug-dialog textarea", message), "");
  const nlohmann::json dropped = driver.execute_async(
      "const done = arguments[0];"
      "const canvas = document.createElement('canvas'); canvas.width = 96; canvas.height = 64;"
      "const g = canvas.getContext('2d'); g.fillStyle = '#ff5a3c'; g.fillRect(0, 0, 96, 64);"
      "g.fillStyle = '#111'; g.fillRect(8, 8, 80, 48);"
      "canvas.toBlob((blob) => {"
      "  const file = new File([blob], 'walk-shot.png', {type: 'image/png'});"
      "  const reader = new FileReader();"
      "  reader.onload = () => {"
      "    const data = new DataTransfer(); data.items.add(file);"
      "    const target = document.querySelector('.bug-dialog');"
      "    target.dispatchEvent(new DragEvent('dragover', {bubbles: true, cancelable: true, dataTransfer: data}));"
      "    target.dispatchEvent(new DragEvent('drop', {bubbles: true, cancelable: true, dataTransfer: data}));"
      "    done(String(reader.result).split(',')[1]);"
      "  };"
      "  reader.onerror = () => done('unreadable');"
      "  reader.readAsDataURL(file);"
      "}, 'image/png');");
  ASSERT_TRUE(dropped.is_string() && dropped.get<std::string>().size() > 16) << dropped.dump();
  const std::optional<std::string> decoded = base64_decode(dropped.get<std::string>());
  ASSERT_TRUE(decoded) << "the dropped image's data URL is not Base64";
  const std::string& image = *decoded;
  ASSERT_EQ(wait_for(driver, ".bug-dialog .shot img", "the dropped screenshot's tile"), "");
  shot(driver, "09-bug-report");
  ASSERT_EQ(act(driver, ".bug-dialog .dialog-actions .btn-accent"), "");
  ASSERT_EQ(wait_until(driver,
                       "!document.querySelector('.bug-dialog') && window.__walk.toasts.some((t) =>"
                       " /^Report sent \\(.+\\)\\. Thank you!$/.test(t))",
                       "the report to be sent"),
            "");
  const std::string kept_prefix = "Bug report kept: ";
  ASSERT_TRUE(services_->wait_for_output(
      Child::Stream::err, [&](const std::string& err) { return line_after(err, kept_prefix).has_value(); },
      kServicesLimit))
      << "no kept report line from the services:\n"
      << services_->read_stderr();
  const std::string kept = *line_after(services_->read_stderr(), kept_prefix);
  EXPECT_TRUE(kept.starts_with(state_ + "/reports/")) << kept;
  // The report as the services keep it: its document (without the sign-in
  // token), and the screenshot decoded beside it.
  const nlohmann::json report = nlohmann::json::parse(read_all(kept), nullptr, false);
  ASSERT_TRUE(report.is_object()) << kept << ": " << read_all(kept).substr(0, 400);
  EXPECT_EQ(report.value("message", ""), message);
  EXPECT_EQ(report.value("email", ""), kEmail);
  EXPECT_EQ(report.value("app", ""), "Ovlen Hub");
  EXPECT_FALSE(report.contains("token")) << "the kept report holds the sign-in token";
  ASSERT_TRUE(report.contains("images") && report["images"].size() == 1) << report.dump(1).substr(0, 400);
  EXPECT_EQ(report["images"][0].value("name", ""), "walk-shot.png");
  EXPECT_EQ(report["images"][0].value("mime", ""), "image/png");
  const fs::path kept_file(kept);
  const std::string stem = kept_file.stem().string();
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(kept_file.parent_path())) {
    const std::string file = entry.path().filename().string();
    if (file != kept_file.filename().string() && file.starts_with(stem + "-")) beside.push_back(entry.path());
  }
  ASSERT_EQ(beside.size(), 1u) << "the screenshot's file beside " << kept;
  EXPECT_TRUE(beside[0].ends_with(".png")) << beside[0];
  EXPECT_TRUE(read_all(beside[0]) == image) << beside[0] << " is not the dropped image";
  shot(driver, "10-report-sent");

  // 6. The settings screen: the update strip offers the manifest's version,
  // newer than this program's.
  const auto [manifest_status, manifest_body] = http_get(variables_["OVLEN_TEST_UPDATER_ENDPOINT"]);
  ASSERT_EQ(manifest_status, 200) << manifest_body;
  const nlohmann::json manifest = nlohmann::json::parse(manifest_body, nullptr, false);
  ASSERT_TRUE(manifest.is_object()) << manifest_body;
  std::string offered = manifest.value("version", std::string());
  while (offered.starts_with('v')) offered.erase(0, 1);
  EXPECT_GT(compare_versions(offered, build::kVersion), 0) << offered << " vs " << build::kVersion;
  // The report's toast is dismissed with a click (unless it has gone by now).
  if (driver.execute("return document.querySelector('.toast') !== null;") == true) act(driver, ".toast");
  ASSERT_EQ(wait_until(driver,
                       "document.querySelector('section.settings') && !document.querySelector('.toast') &&"
                       " document.querySelector('.rack-slots .unit-1u.thin .engr')?.textContent === " +
                           js("OVLEN HUB " + offered + " AVAILABLE"),
                       "the update strip offering " + offered),
            "");
  EXPECT_EQ(driver.execute("return document.querySelector('.rack-slots .unit-1u.thin .btn-accent')?.textContent;"),
            "Update & restart");
  const nlohmann::json version_panel = driver.execute(
      "const panel = [...document.querySelectorAll('section.settings .panel')]"
      "  .find((p) => p.querySelector('.eyebrow')?.textContent === 'OVLEN HUB');"
      "return [panel?.querySelector('b.num')?.textContent, panel?.querySelector('.muted')?.textContent];");
  EXPECT_EQ(version_panel, nlohmann::json({std::string("Version ") + build::kVersion, offered + " is available."}));
  shot(driver, "11-settings-update");
  driver.quit();

  services_->terminate();
  EXPECT_EQ(services_->wait(std::chrono::seconds(10)), 0) << "the services did not end cleanly on SIGTERM";
}

}  // namespace
}  // namespace ovlen::e2e
