// Builds hub views over 200 plug-in products (half of them installed, each
// installed bundle with an Info.plist) and 5 application products looked up
// through the reg stand-in, and prints the time per plug-in product, the time
// per application product and the number of processes started per
// application product (at most 4: three root searches and one listing).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "detect/installed.hpp"
#include "hub/hub.hpp"
#include "hub/hub_view.hpp"
#include "platform/files.hpp"
#include "support/bundles.hpp"
#include "support/stand_ins.hpp"
#include "support/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using ovlen::HubEntry;

// Only even indexes get bundles, so exactly kPlugins / 2 are expected to show as installed. The
// exit status checks this.
constexpr int kPlugins = 200;
constexpr int kApps = 5;
constexpr int kPluginRounds = 20;
constexpr int kAppRounds = 5;
constexpr int kFillerKeys = 40;  // other uninstall entries in each root

// Sets both version keys to the same value under a fixed bundle identifier.
std::string info_plist(const std::string& version) {
  return ovlen::test::plist_with({{"CFBundleIdentifier", "com.quenmar.bench"},
                                  {"CFBundleShortVersionString", version.c_str()},
                                  {"CFBundleVersion", version.c_str()}});
}

// Creates the folders first, then writes Contents/Info.plist. The result of the write is ignored.
void bundle(const std::string& path, const std::string& version) {
  std::filesystem::create_directories(path + "/Contents");
  (void)ovlen::write_file_atomic(path + "/Contents/Info.plist", info_plist(version));
}

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

}  // namespace

int main() {
  ovlen::test::TempDir dir;
  const std::string common = dir.mkdir("common");
  // Both plug-in folders are made up front, even though only some products get bundles in them.
  dir.mkdir("common/VST3");
  dir.mkdir("common/Avid/Audio/Plug-Ins");

  ovlen::test::StandIns stand_ins;
  stand_ins.add_reg();
  // Every root gets kFillerKeys unrelated entries, 120 in all, so each application lookup has to
  // pass over other programs.
  const char* roots[] = {ovlen::test::kUninstallHkcu, ovlen::test::kUninstallHklm, ovlen::test::kUninstallWow};
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < kFillerKeys; ++k) {
      const std::string name = "Other Program " + std::to_string(r) + "-" + std::to_string(k);
      stand_ins.reg_key({std::string(roots[r]) + "\\" + name,
                         {{"DisplayName", "REG_SZ", name}, {"DisplayVersion", "REG_SZ", "1.0"}}});
    }
  }

  std::vector<HubEntry> plugins, apps;
  for (int i = 0; i < kPlugins; ++i) {
    HubEntry e;
    e.product.id = "plugin-" + std::to_string(i);
    e.product.name = "Plugin " + std::to_string(i);
    e.product.kind = "plugin";
    e.product.bundle = "Plugin " + std::to_string(i);
    e.latest = ovlen::catalog::Latest{"2.0.0", "", "https://example.invalid/p.exe"};
    // Even indexes get a VST3 bundle versioned 1.(i % 7).0, so i = 8 gives 1.1.0. Every fourth
    // index also gets an AAX bundle, which tests a product found in two formats.
    if (i % 2 == 0) {
      bundle(common + "/VST3/" + e.product.bundle + ".vst3", "1." + std::to_string(i % 7) + ".0");
      if (i % 4 == 0) bundle(common + "/Avid/Audio/Plug-Ins/" + e.product.bundle + ".aaxplugin", "1.0.0");
    }
    plugins.push_back(std::move(e));
  }
  // The applications sit in different roots: the later the root, the more searches.
  for (int i = 0; i < kApps; ++i) {
    HubEntry e;
    e.product.id = "app-" + std::to_string(i);
    e.product.kind = "app";
    e.product.app_name = "Ovlen App " + std::to_string(i);
    // Applications 0 to 3 go into roots[i % 3]: 0 and 3 in the first root, 1 in the second, 2 in
    // the third.
    if (i < 4) {
      stand_ins.reg_key({std::string(roots[i % 3]) + "\\{APP-" + std::to_string(i) + "}",
                         {{"DisplayName", "REG_SZ", e.product.app_name},
                          {"DisplayVersion", "REG_SZ", "3.1.0"},
                          {"InstallLocation", "REG_SZ", "C:\\Apps\\" + std::to_string(i)},
                          {"UninstallString", "REG_SZ", "C:\\Apps\\unins.exe"}}});
    }  // the fifth is not installed: three searches and no listing
    apps.push_back(std::move(e));
  }

  ovlen::MapEnv env = stand_ins.env();
  env.set("CommonProgramFiles", common);

  // Separate hubs let each timed loop measure one kind of product.
  ovlen::Hub plugin_hub, app_hub;
  ovlen::replace_products(plugin_hub, plugins);
  ovlen::replace_products(app_hub, apps);

  double plugin_best = 1e300;
  std::size_t installed = 0;
  // Keeps the fastest of kPluginRounds views to cut noise. installed is recounted every round, and
  // the last count is kept.
  for (int round = 0; round < kPluginRounds; ++round) {
    const auto start = Clock::now();
    const ovlen::HubView view = ovlen::build_hub_view(plugin_hub, "bench", env);
    plugin_best = std::min(plugin_best, ms_since(start));
    installed = 0;
    for (const auto& p : view.products) installed += p.installed.has_value();
  }

  // Drops the calls recorded during the plug-in views, so the count below covers only the
  // application rounds.
  stand_ins.clear_calls();
  double app_best = 1e300;
  std::size_t apps_found = 0;
  for (int round = 0; round < kAppRounds; ++round) {
    const auto start = Clock::now();
    const ovlen::HubView view = ovlen::build_hub_view(app_hub, "bench", env);
    app_best = std::min(app_best, ms_since(start));
    apps_found = 0;
    for (const auto& p : view.products) apps_found += p.installed.has_value();
  }
  // The total number of reg processes divided by kAppRounds × kApps = 25 views of one product
  // each.
  const double processes = static_cast<double>(stand_ins.calls("reg").size()) / (kAppRounds * kApps);

  // The processes of each application on its own.
  std::string per_app;
  std::size_t most = 0;
  for (const HubEntry& e : apps) {
    // Cleared for each application so that n counts only that product's detection.
    stand_ins.clear_calls();
    (void)ovlen::detect::detect_installed(e.product, env);
    const std::size_t n = stand_ins.calls("reg").size();
    most = std::max(most, n);
    // Builds a comma-separated list of the per-application counts, in product order.
    per_app += (per_app.empty() ? "" : ", ") + std::to_string(n);
  }

  // One whole view of both kinds, with its JSON text.
  std::vector<HubEntry> all = plugins;
  all.insert(all.end(), apps.begin(), apps.end());
  ovlen::Hub mixed;
  ovlen::replace_products(mixed, all);
  // A single untimed-before run, not best-of. The time includes turning the view into JSON text.
  const auto start = Clock::now();
  const std::string text = ovlen::serialize_hub_view(ovlen::build_hub_view(mixed, "bench", env));
  const double whole = ms_since(start);

  std::printf("plug-in products: %d (%zu installed), best of %d views: %.3f ms per plug-in product\n", kPlugins,
              installed, kPluginRounds, plugin_best / kPlugins);
  std::printf("application products: %d (%zu installed), best of %d views: %.2f ms per application product\n",
              kApps, apps_found, kAppRounds, app_best / kApps);
  std::printf("processes started per application product: %.2f on average, at most %zu (%s; expected at most 4)\n",
              processes, most, per_app.c_str());
  std::printf("whole view of %d products with its JSON text (%zu bytes): %.1f ms\n", kPlugins + kApps, text.size(),
              whole);
  // Exits 0 only if no application started more than 4 processes, exactly 100 plug-ins showed as
  // installed and 4 applications were found.
  return most <= 4 && installed == kPlugins / 2 && apps_found == 4 ? 0 : 1;
}
