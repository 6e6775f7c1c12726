/*
 * Tests the catalog site, an in-process responder queried through test::get, by following the
 * paths the program uses. Those paths run from the served catalog to each product's feed, its
 * manual pages and its installer script. Two helpers, served_catalog and release_of, parse the
 * catalog the site serves and find a product's entry in site.releases(). Most tests loop over the
 * served products and check each one against that release list. The install test runs every
 * downloaded script in a scratch root with chosen folders and a file-backed registry. It then
 * checks detection before the install, after the install and, for applications, after the
 * uninstall.
 */
#include "local_services/catalog_site.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "build_config.hpp"
#include "catalog/catalog.hpp"
#include "catalog/feed.hpp"
#include "detect/installed.hpp"
#include "detect/registry.hpp"
#include "installer/file_names.hpp"
#include "installer/run_installer.hpp"
#include "installer/uninstall.hpp"
#include "site_support.hpp"
#include "support/temp_dir.hpp"

namespace ovlen::local {
namespace {

namespace fs = std::filesystem;
using test::get;
using test::kBase;


std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The next search starts after the inserted text, so a replacement that contains `from` is not
  // replaced again. For example, "aXb" with X→XX becomes "aXXb": the next search starts at 1+2=3
  // and finds nothing.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// After a failed fetch or parse it records the failure and returns an empty Catalog, so callers
// that loop over products simply see none.
catalog::Catalog served_catalog(const CatalogSite& site) {
  const auto reply = get(site, "/plugins/catalog.json");
  EXPECT_TRUE(reply);
  if (!reply) return {};
  EXPECT_EQ(reply->status, 200);
  const auto parsed = catalog::parse_catalog(reply->body);
  EXPECT_TRUE(parsed) << reply->body;
  return parsed.value_or(catalog::Catalog{});
}

// The pointer refers into site.releases() and is valid only while `site` lives. A null result
// means the product has no release.
const SiteRelease* release_of(const CatalogSite& site, std::string_view id) {
  for (const SiteRelease& release : site.releases()) {
    if (release.product_id == id) return &release;
  }
  return nullptr;
}

TEST(CatalogSite, ServesTheCompiledInProductsWithItsOwnBaseAndMore) {
  const CatalogSite site(kBase);
  const catalog::Catalog served = served_catalog(site);
  EXPECT_EQ(served.base_url, kBase);
  // The served product count must match a parse of site.catalog_text(), which ties the endpoint to
  // that text.
  EXPECT_EQ(served.products.size(), catalog::parse_catalog(site.catalog_text())->products.size());

  // The compiled-in five come first, equal but for the base address.
  const auto bundled = catalog::parse_catalog_json(source_catalog_text());
  ASSERT_TRUE(bundled);
  ASSERT_GT(served.products.size(), bundled->products.size());
  // The compiled-in source still holds the base-address placeholder in its manual links, so the
  // expected product is made by substituting kBase into both languages.
  for (std::size_t i = 0; i < bundled->products.size(); ++i) {
    catalog::Product expected = bundled->products[i];
    expected.manual.vi = replace_all(expected.manual.vi, "@OVLEN_DEFAULT_BASE_URL@", kBase);
    expected.manual.en = replace_all(expected.manual.en, "@OVLEN_DEFAULT_BASE_URL@", kBase);
    EXPECT_EQ(served.products[i], expected) << expected.id;
  }
  // The placeholder must not remain anywhere in the served text, not just in the manual links
  // checked above.
  EXPECT_EQ(site.catalog_text().find("@OVLEN_DEFAULT_BASE_URL@"), std::string::npos);

  // Besides them: a plug-in and an application of their own, something
  // announced without a release, and something announced with one (which
  // the preview flag file unlocks).
  std::set<std::string> ids;
  int extra_plugins = 0, extra_apps = 0, announced = 0, preview = 0;
  for (std::size_t i = 0; i < served.products.size(); ++i) {
    const catalog::Product& p = served.products[i];
    EXPECT_TRUE(ids.insert(p.id).second) << p.id;
    EXPECT_TRUE(catalog::is_listed(p)) << p.id;
    // Only products after the bundled ones are counted as extras, and any kind other than "plugin"
    // counts as an application.
    if (i >= bundled->products.size()) (p.kind == "plugin" ? extra_plugins : extra_apps) += 1;
    // Products marked `soon` are split in two: those with a release count as preview, those
    // without count as announced.
    if (p.soon) (release_of(site, p.id) ? preview : announced) += 1;
  }
  EXPECT_GE(extra_plugins, 1);
  EXPECT_GE(extra_apps, 1);
  EXPECT_GE(announced, 1);
  EXPECT_GE(preview, 1);
}

TEST(CatalogSite, FeedsReadWithTheProgramsReaderOrAreMissing) {
  const CatalogSite site(kBase);
  const catalog::Catalog served = served_catalog(site);
  for (const catalog::Product& p : served.products) {
    SCOPED_TRACE(p.id);
    ASSERT_FALSE(p.feed.empty());
    // The program asks for a feed with a "t=" query.
    const auto reply = get(site, path_of(kBase + p.feed), "t=1765700000");
    ASSERT_TRUE(reply);
    const SiteRelease* release = release_of(site, p.id);
    // A product without a release has no feed, and the site answers 404 for it.
    if (release == nullptr) {
      EXPECT_EQ(reply->status, 404);
      continue;
    }
    ASSERT_EQ(reply->status, 200);
    const Result<catalog::Latest> latest = catalog::read_release_feed(reply->body, p, served.base_url);
    ASSERT_TRUE(latest) << latest.error();
    EXPECT_EQ(latest->version, release->version);
    // The download address is built from the base address plus "download/" and the release's
    // installer file name.
    EXPECT_EQ(latest->url, std::string(kBase) + "download/" + release->installer);
    // One paragraph per language.
    EXPECT_NE(latest->notes.find("\n\n"), std::string::npos);
    EXPECT_EQ(latest->notes, release->notes);
  }
}

TEST(CatalogSite, ManualPagesAnswerEveryManualLink) {
  const CatalogSite site(kBase);
  for (const catalog::Product& p : served_catalog(site).products) {
    // Both language links are checked. An empty link means that language has no manual and is
    // skipped.
    for (const std::string& link : {p.manual.vi, p.manual.en}) {
      if (link.empty()) continue;
      ASSERT_TRUE(link.starts_with(kBase)) << link;
      const auto reply = get(site, path_of(link));
      ASSERT_TRUE(reply) << link;
      EXPECT_EQ(reply->status, 200) << link;
      // The page must mention the product's name and be served as HTML.
      EXPECT_NE(reply->body.find(p.name), std::string::npos) << link;
      EXPECT_TRUE(reply->content_type.starts_with("text/html")) << link;
    }
  }
}

TEST(CatalogSite, LeavesOtherAddressesToTheOtherSites) {
  const CatalogSite site(kBase);
  // Addresses outside the site give no reply at all rather than a 404, unlike a missing file under
  // its own prefix below.
  EXPECT_FALSE(get(site, "/plugins/updates/hub-latest.json"));
  EXPECT_FALSE(get(site, "/plugins/updates/ovlen-hub"));
  EXPECT_FALSE(get(site, "/api"));
  EXPECT_FALSE(get(site, "/catalog.json"));
  // Only GET is answered: a POST to the catalog address also gets no reply.
  EXPECT_FALSE(site.handle(SiteRequest{"POST", "/plugins/catalog.json", "", ""}));
  const auto missing = get(site, "/plugins/download/nothing-setup.exe");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  // Percent-encoded paths are read decoded.
  const auto encoded = get(site, "/plugins/catalog%2Ejson");
  ASSERT_TRUE(encoded);
  EXPECT_EQ(encoded->status, 200);
}

// Each set-up program, run as the program runs it (exec bit, the catalog's
// silent arguments) with only the program's folders in its environment,
// prints nothing and leaves what detection finds at the feed's version. An
// application's registered uninstaller removes it again.
TEST(CatalogSite, InstallersLeaveWhatDetectionFindsAtTheFeedsVersion) {
  const CatalogSite site(kBase);
  const catalog::Catalog served = served_catalog(site);
  ovlen::test::TempDir root;
  const std::string common = root.mkdir("Common Files");
  // The spaces, single quotes and dollar sign in these names would break a script that leaves
  // paths unquoted or lets the shell expand them.
  const std::string local = root.mkdir("Local 'user' $HOME");
  const std::string registry = root / "registry";
  const std::string downloads = root.mkdir("Downloads");
  const std::string reg_folder = fs::path(OVLEN_LOCAL_REG).parent_path().string();
  const std::string path = reg_folder + ":/usr/bin:/bin";
  const std::map<std::string, std::string> vars = {{"PATH", path},
                                                    {"CommonProgramFiles", common},
                                                    {"LOCALAPPDATA", local},
                                                    {"OVLEN_LOCAL_REGISTRY", registry}};
  // Detection starts "reg" with this process's environment.
  ASSERT_EQ(::setenv("OVLEN_LOCAL_REGISTRY", registry.c_str(), 1), 0);
  // Unlike `vars`, this environment has no OVLEN_LOCAL_REGISTRY; detection gets it from the setenv
  // call above.
  const MapEnv env{{"PATH", path}, {"CommonProgramFiles", common}, {"LOCALAPPDATA", local}};

  int installed = 0;
  for (const catalog::Product& p : served.products) {
    SCOPED_TRACE(p.id);
    const SiteRelease* release = release_of(site, p.id);
    if (release == nullptr) continue;
    const auto feed = get(site, path_of(kBase + p.feed));
    ASSERT_TRUE(feed);
    const Result<catalog::Latest> latest = catalog::read_release_feed(feed->body, p, served.base_url);
    ASSERT_TRUE(latest);
    const auto script = get(site, path_of(latest->url));
    ASSERT_TRUE(script);
    ASSERT_EQ(script->status, 200);
    // Nothing may be detected before the install, or the version check after it would prove
    // nothing.
    EXPECT_FALSE(detect::detect_installed(p, env));

    const std::string file = downloads + "/" + installer::download_file_name(latest->url, p.id);
    std::ofstream(file, std::ios::binary) << script->body;
    // The exec bit is set, and installer_launch supplies the catalog's silent arguments, just as
    // the program launches it.
    ASSERT_EQ(::chmod(file.c_str(), 0700), 0);
    const LaunchRequest launch = installer::installer_launch(file, p);
    const Result<ProcessOutput> run = test::run_with_env(vars, launch.program, launch.args);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->exit_code, 0);
    // A silent install must print nothing at all.
    EXPECT_EQ(run->output, "");

    const auto found = detect::detect_installed(p, env);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->version, latest->version);
    ++installed;
    // Plug-ins end here: they are found as one .vst3 bundle under Common Files/VST3, and no
    // uninstaller is run for them.
    if (p.kind == "plugin") {
      ASSERT_EQ(found->locations.size(), 1u);
      EXPECT_EQ(found->locations[0].path, common + "/VST3/" + p.bundle + ".vst3");
      continue;
    }
    // Applications are expected under LOCALAPPDATA/Programs/<app_name>, and their executable must
    // carry the owner's exec bit and exit 0 when run.
    const std::string folder = local + "/Programs/" + p.app_name;
    ASSERT_EQ(found->locations.size(), 1u);
    EXPECT_EQ(found->locations[0].path, folder);
    struct stat st {};
    ASSERT_EQ(::stat((folder + "/" + p.win_exe).c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    const Result<ProcessOutput> opened = test::run_with_env(vars, folder + "/" + p.win_exe);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->exit_code, 0);

    // The registered uninstall string is split the way the program splits it, first into program
    // and argument text, then into Windows-style arguments.
    const auto registered = detect::find_registered_app(p.app_name, env);
    ASSERT_TRUE(registered);
    const installer::UninstallCommand uninstall = installer::split_uninstall_string(registered->uninstall_string);
    const Result<ProcessOutput> removed =
        test::run_with_env(vars, uninstall.program, installer::split_windows_arguments(uninstall.arguments));
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(removed->exit_code, 0);
    EXPECT_EQ(removed->output, "");
    // After uninstalling, detection must find nothing and the install folder must be gone.
    EXPECT_FALSE(detect::detect_installed(p, env));
    EXPECT_FALSE(fs::exists(folder));
  }
  // Every release must have been installed once, so no product with a release can be skipped
  // silently.
  EXPECT_EQ(installed, static_cast<int>(site.releases().size()));
  ::unsetenv("OVLEN_LOCAL_REGISTRY");
}

TEST(CatalogSite, InstallersRefuseToRunWithoutTheirFolders) {
  const CatalogSite site(kBase);
  ovlen::test::TempDir root;
  for (const SiteRelease& release : site.releases()) {
    const auto script = get(site, std::string("/plugins/download/") + release.installer);
    ASSERT_TRUE(script);
    const std::string file = root.write(release.installer, script->body);
    ASSERT_EQ(::chmod(file.c_str(), 0700), 0);
    // Only PATH is set, so CommonProgramFiles and LOCALAPPDATA are missing. Each script must then
    // exit non-zero while printing nothing.
    const Result<ProcessOutput> run = test::run_with_env({{"PATH", "/usr/bin:/bin"}}, file, {"/S"});
    ASSERT_TRUE(run);
    EXPECT_NE(run->exit_code, 0) << release.installer;
    EXPECT_EQ(run->output, "");
  }
}

}  // namespace
}  // namespace ovlen::local
