#include "hub/hub_view.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include "platform/files.hpp"
#include "support/bundles.hpp"
#include "support/stand_ins.hpp"
#include "support/temp_dir.hpp"

namespace ovlen {
namespace {

using catalog::Latest;
using catalog::Product;
using detect::Installed;
using detect::Location;

// Gives an installed copy at the given version with a single VST3 location; the empty version is
// used for the "installed without version" rows.
std::optional<Installed> installed(std::string version) {
  return Installed{std::move(version), {{"VST3", "/c/VST3/Glue.vst3", ""}}};
}

TEST(ProductStatus, TheWordsThePageReceives) {
  // These are the exact lower-case words sent to the page, so renaming an enum value must not
  // change its text.
  const std::pair<ProductStatus, std::string_view> rows[] = {
      {ProductStatus::installed, "installed"}, {ProductStatus::update, "update"},
      {ProductStatus::available, "available"}, {ProductStatus::offline, "offline"},
      {ProductStatus::unreleased, "unreleased"},
  };
  for (const auto& [status, text] : rows) EXPECT_EQ(product_status_text(status), text);
}

TEST(ProductStatus, EveryRow) {
  // 1.2.10 is newer than 1.2.3 only if version parts compare as numbers (10 > 3); compared as
  // text, "1.2.10" would sort first.
  const Latest newer{"1.2.10", "", "https://x/dl.exe"};
  const Latest no_url{"9.0", "", ""};
  // Installed gives update only when both versions are known, the release is newer (1.2 equals
  // 1.2.0), it has a url and it is not held back; otherwise it stays installed. Not installed
  // gives available only with a url and not held back. With no release, offline comes only from
  // the exact words network or server, and everything else is unreleased.
  struct Case {
    std::string label;
    std::optional<Installed> installed;
    std::optional<Latest> latest;
    bool held_back;
    std::string latest_error;
    ProductStatus status;
  } cases[] = {
      {"installed, no release known", installed("1.0"), std::nullopt, false, "", ProductStatus::installed},
      {"installed, failed check", installed("1.0"), std::nullopt, false, "network", ProductStatus::installed},
      {"installed without version", installed(""), newer, false, "", ProductStatus::installed},
      {"installed older", installed("1.2.3"), newer, false, "", ProductStatus::update},
      {"installed equal (1.2 vs 1.2.0)", installed("1.2"), Latest{"1.2.0", "", "u"}, false, "", ProductStatus::installed},
      {"installed newer", installed("2.0"), newer, false, "", ProductStatus::installed},
      {"installed older, no download", installed("1.0"), no_url, false, "", ProductStatus::installed},
      {"installed older, held back", installed("1.0"), newer, true, "", ProductStatus::installed},
      {"not installed, downloadable", std::nullopt, newer, false, "", ProductStatus::available},
      {"not installed, no download", std::nullopt, no_url, false, "", ProductStatus::unreleased},
      {"not installed, held back", std::nullopt, newer, true, "", ProductStatus::unreleased},
      {"network", std::nullopt, std::nullopt, false, "network", ProductStatus::offline},
      {"server", std::nullopt, std::nullopt, false, "server", ProductStatus::offline},
      {"held back, server", std::nullopt, std::nullopt, true, "server", ProductStatus::offline},
      {"not_found", std::nullopt, std::nullopt, false, "not_found", ProductStatus::unreleased},
      {"no feed, no error", std::nullopt, std::nullopt, false, "", ProductStatus::unreleased},
      {"error compared exactly", std::nullopt, std::nullopt, false, "Network", ProductStatus::unreleased},
      {"error with a blank", std::nullopt, std::nullopt, false, "server ", ProductStatus::unreleased},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // fetch_error_of turns the raw error text into the form product_status takes; the "Network"
    // and "server " rows show that the text must match exactly.
    EXPECT_EQ(product_status(c.installed, c.latest, c.held_back, catalog::fetch_error_of(c.latest_error)), c.status);
  }
}

TEST(PreviewFlag, AnyEntryFollowingLinks) {
  test::TempDir dir;
  const std::string with_file = dir.mkdir("file");
  dir.write("file/.ovlen-hub-preview", "");
  const std::string with_folder = dir.mkdir("folder");
  dir.mkdir("folder/.ovlen-hub-preview");
  const std::string with_dangling = dir.mkdir("dangling");
  // A link to a missing target counts as absent, while the link to the real file in "link" counts,
  // so the check follows links.
  ASSERT_EQ(::symlink("/no/such/target", (with_dangling + "/.ovlen-hub-preview").c_str()), 0);
  const std::string with_link = dir.mkdir("link");
  ASSERT_EQ(::symlink((with_file + "/.ovlen-hub-preview").c_str(), (with_link + "/.ovlen-hub-preview").c_str()), 0);
  const std::string without = dir.mkdir("none");
  dir.write("none/ovlen-hub-preview", "");  // no leading dot
  // An unset USERPROFILE, a missing profile folder and a path with an embedded NUL all give false
  // rather than failing; a trailing slash on the profile still finds the entry.
  struct Case {
    std::optional<std::string> profile;
    bool present;
  } cases[] = {
      {std::nullopt, false}, {with_file, true},      {with_folder, true},         {with_dangling, false},
      {with_link, true},     {without, false},       {dir / "missing", false},    {with_file + "/", true},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    // A fresh environment for each case keeps an earlier USERPROFILE from leaking into the next.
    MapEnv env;
    if (c.profile) env.set("USERPROFILE", *c.profile);
    EXPECT_EQ(preview_flag_present(env), c.present) << c.profile.value_or("<unset>");
  }
}

// A soon plugin whose bundle name "Meter" is what detection finds as VST3/Meter.vst3 under
// CommonProgramFiles later in this test.
Product soon_plugin() {
  Product p;
  p.id = "ovlen-meter";
  p.name = "Ovlen Meter";
  p.kind = "plugin";
  p.bundle = "Meter";
  p.soon = true;
  return p;
}

// Creates a folder bundle whose Contents/Info.plist holds only the short version string, which the
// view reports as the installed version; returns the folder path.
std::string make_bundle(const std::string& folder, const std::string& version) {
  const std::string text = test::plist_with({{"CFBundleShortVersionString", version.c_str()}});
  std::filesystem::create_directories(folder + "/Contents");
  EXPECT_TRUE(write_file_atomic(folder + "/Contents/Info.plist", text));
  return folder;
}

TEST(ProductView, SoonProductsAndThePreviewFlag) {
  test::TempDir dir;
  const std::string profile = dir.mkdir("profile");
  const std::string common = dir.mkdir("common");
  const MapEnv env{{"USERPROFILE", profile}, {"CommonProgramFiles", common}};
  const Latest latest{"2.0", "notes", "https://example.invalid/dl/meter.exe"};

  // Without the preview entry a soon product is held back: the release stays in the view but the
  // status is unreleased.
  ProductView held = build_product_view(soon_plugin(), latest, "", env);
  EXPECT_EQ(product_status_text(held.status), "unreleased");
  EXPECT_TRUE(held.product.soon);
  EXPECT_EQ(held.latest, latest);

  dir.mkdir("profile/.ovlen-hub-preview");  // takes effect at once, no restart
  // With the entry present, soon is cleared in the view's product and the release is offered as
  // available.
  ProductView preview = build_product_view(soon_plugin(), latest, "", env);
  EXPECT_EQ(product_status_text(preview.status), "available");
  EXPECT_FALSE(preview.product.soon);

  ::rmdir((profile + "/.ovlen-hub-preview").c_str());
  make_bundle(common + "/VST3/Meter.vst3", "1.0");
  // Installed 1.0 with 2.0 released would be an update, but the soon product is held back again
  // once the entry is removed.
  ProductView old = build_product_view(soon_plugin(), latest, "", env);
  EXPECT_EQ(product_status_text(old.status), "installed");  // held back: no update offered
  ASSERT_TRUE(old.installed);
  EXPECT_EQ(old.installed->version, "1.0");

  Product released = soon_plugin();
  released.soon = false;
  // The same setup with soon cleared offers the update, so soon alone made the difference.
  EXPECT_EQ(product_status_text(build_product_view(released, latest, "", env).status), "update");
}

TEST(HubView, EmptyBeforeAnyLoad) {
  Hub hub;
  // Before any load the products array is empty, and source is echoed exactly as given, even when
  // empty.
  EXPECT_EQ(serialize_hub_view(build_hub_view(hub, "bundled", MapEnv{})),
            R"({"source":"bundled","os":"windows","hub_version":"1.2.9","products":[]})");
  EXPECT_EQ(serialize_hub_view(build_hub_view(hub, "", MapEnv{})),
            R"({"source":"","os":"windows","hub_version":"1.2.9","products":[]})");
}

// One plug-in installed in two places and one application found in the registry.
TEST(HubView, ExactTextForAPluginAndAnApp) {
  test::TempDir dir;
  test::StandIns stand_ins;
  stand_ins.add_reg();
  // A registry uninstall entry whose InstallLocation is wrapped in quotes; the expected App
  // location shows the path without them.
  stand_ins.reg_key({std::string(test::kUninstallHklm) + "\\{D3G}",
                     {{"DisplayName", "REG_SZ", "Ovlen Degrees"},
                      {"DisplayVersion", "REG_SZ", "0.9.1"},
                      {"InstallLocation", "REG_SZ", "\"C:\\Apps\\Ovlen Degrees\""},
                      {"UninstallString", "REG_SZ", "C:\\Apps\\unins.exe"}}});
  const std::string common = dir.mkdir("common");
  make_bundle(common + "/VST3/Ovlen Glue.vst3", "1.2.0");
  // A second, older AAX copy. The expected installed version is 1.2.0, the VST3 copy's, while each
  // location keeps its own version.
  make_bundle(common + "/Avid/Audio/Plug-Ins/Ovlen Glue.aaxplugin", "1.0.0");
  MapEnv env = stand_ins.env();
  env.set("CommonProgramFiles", common);

  Hub hub;
  HubEntry glue;
  glue.product.id = "ovlen-glue";
  glue.product.name = "Ovlen Glue";
  glue.product.kind = "plugin";
  glue.product.icon = "bus";
  glue.product.color = "#E8A33D";
  glue.product.category = {"Nén bus", "Bus compressor"};
  glue.product.formats = {"VST3", "AAX"};
  // The two feature lists are written as the vi and en arrays, in that order, as category and the
  // other paired texts are.
  glue.product.features = {{"Một"}, {"One", "Two"}};
  glue.product.bundle = "Ovlen Glue";
  glue.product.feed = "updates/ovlen-glue.json";
  glue.product.feed_kind = "plugin";
  glue.product.downloads = {{"windows", "dl/glue.exe"}};
  // Release 1.3.0 over the installed 1.2.0, with a url, gives the expected status update.
  glue.latest = Latest{"1.3.0", "Sửa lỗi", "http://127.0.0.1:9/dl/glue.exe"};
  HubEntry degrees;
  degrees.product.id = "ovlen-degrees";
  degrees.product.name = "Ovlen Degrees";
  degrees.product.kind = "app";
  degrees.product.app_name = "Ovlen Degrees";
  degrees.product.win_exe = "Degrees.exe";
  degrees.product.win_silent_args = {"/S"};
  // degrees is soon and hidden yet still listed. With no release and a network error, the copy
  // found in the registry makes it installed rather than offline.
  degrees.product.soon = true;
  degrees.product.hidden = true;
  degrees.latest_error = "network";
  replace_products(hub, {glue, degrees});

  const std::string path = common + "/VST3/Ovlen Glue.vst3";
  const std::string aax = common + "/Avid/Audio/Plug-Ins/Ovlen Glue.aaxplugin";
  // Every field is written in a fixed order, empty ones included, with null for a missing release;
  // the registry path's backslashes appear escaped.
  const std::string expected =
      R"({"source":"online","os":"windows","hub_version":"1.2.9","products":[)"
      R"({"id":"ovlen-glue","name":"Ovlen Glue","kind":"plugin","icon":"bus","color":"#E8A33D",)"
      R"("category":{"vi":"Nén bus","en":"Bus compressor"},"tagline":{"vi":"","en":""},)"
      R"("description":{"vi":"","en":""},"formats":["VST3","AAX"],"soon":false,"aax_shipped":false,)"
      R"("features":{"vi":["Một"],"en":["One","Two"]},"bundle":"Ovlen Glue","app_name":"","win_exe":"",)"
      R"("win_silent_args":[],"feed":"updates/ovlen-glue.json","feed_kind":"plugin",)"
      R"("downloads":{"windows":"dl/glue.exe"},"pkg_ids":[],"manual":{"vi":"","en":""},"hidden":false,)"
      R"("latest":{"version":"1.3.0","notes":"Sửa lỗi","url":"http://127.0.0.1:9/dl/glue.exe"},)"
      R"("latest_error":"","installed":{"version":"1.2.0","locations":[)"
      R"({"format":"VST3","path":")" + path + R"(","version":"1.2.0"},)"
      R"({"format":"AAX","path":")" + aax + R"(","version":"1.0.0"}]},"status":"update"},)"
      R"({"id":"ovlen-degrees","name":"Ovlen Degrees","kind":"app","icon":"","color":"",)"
      R"("category":{"vi":"","en":""},"tagline":{"vi":"","en":""},"description":{"vi":"","en":""},)"
      R"("formats":[],"soon":true,"aax_shipped":false,"features":{"vi":[],"en":[]},"bundle":"",)"
      R"("app_name":"Ovlen Degrees","win_exe":"Degrees.exe","win_silent_args":["/S"],"feed":"",)"
      R"("feed_kind":"","downloads":{},"pkg_ids":[],"manual":{"vi":"","en":""},"hidden":true,)"
      R"("latest":null,"latest_error":"network","installed":{"version":"0.9.1","locations":[)"
      R"({"format":"App","path":"C:\\Apps\\Ovlen Degrees","version":"0.9.1"}]},"status":"installed"}]})";
  // The comparison is on the whole serialized text, so any change in field order or spacing breaks
  // it.
  EXPECT_EQ(serialize_hub_view(build_hub_view(hub, "online", env)), expected);
}

// Duplicate ids are not merged: each entry gets its own view in list order, so the second one's
// server error shows as offline.
TEST(HubView, EntriesInListOrderWithDuplicates) {
  Hub hub;
  HubEntry a;
  a.product.id = "same";
  a.product.kind = "plugin";
  a.latest = Latest{"1.0", "", "u"};
  HubEntry b = a;
  b.latest.reset();
  b.latest_error = "server";
  replace_products(hub, {a, b});
  const HubView view = build_hub_view(hub, "cache", MapEnv{});
  ASSERT_EQ(view.products.size(), 2u);
  EXPECT_EQ(product_status_text(view.products[0].status), "available");
  EXPECT_EQ(product_status_text(view.products[1].status), "offline");
}

// Invalid bytes in the source, the id and the release fields are each written as a replacement
// character; the three bytes in notes become three of them.
TEST(HubView, InvalidUtf8IsReplacedWhenWritten) {
  Hub hub;
  HubEntry e;
  e.product.id = "x\xff";
  e.product.kind = "plugin";
  e.latest = Latest{"1.0\xc3", "\xed\xa0\x80", "u"};
  replace_products(hub, {e});
  const std::string text = serialize_hub_view(build_hub_view(hub, "dev\xfe", MapEnv{}));
  EXPECT_NE(text.find(R"("source":"dev�")"), std::string::npos);
  EXPECT_NE(text.find(R"("id":"x�")"), std::string::npos);
  EXPECT_NE(text.find(R"("latest":{"version":"1.0�","notes":"���")"), std::string::npos);
}

// The view keeps the product lock while it detects: lookups wait for it.
TEST(HubView, HoldsTheProductLockWhileDetecting) {
  test::StandIns stand_ins;
  stand_ins.add_reg(/*blocks=*/true);
  Hub hub;
  HubEntry app;
  app.product.id = "ovlen-multitrack";
  app.product.kind = "app";
  app.product.app_name = "Ovlen Multitrack";
  replace_products(hub, {app});
  const MapEnv env = stand_ins.env();
  auto view = std::async(std::launch::async, [&] { return build_hub_view(hub, "online", env); });
  stand_ins.wait_arrivals(1);  // the first registry query has started
  // The lock must be held by the view's thread while it waits in detection, so try_lock from here
  // fails.
  EXPECT_FALSE(hub.products_lock.try_lock());
  stand_ins.release("reg");
  const HubView done = view.get();
  ASSERT_EQ(done.products.size(), 1u);
  // An app with no registry match and no release is unreleased, after three registry queries.
  EXPECT_EQ(product_status_text(done.products[0].status), "unreleased");
  EXPECT_EQ(stand_ins.calls("reg").size(), 3u);
  // The lock is free again once the view is built; it is unlocked so the Hub is not destroyed
  // while locked.
  ASSERT_TRUE(hub.products_lock.try_lock());
  hub.products_lock.unlock();
}

}  // namespace
}  // namespace ovlen
