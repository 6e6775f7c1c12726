/*
 * Tests an update site that serves a manifest at /plugins/updates/hub-latest.json and a signed
 * package beside it, with its signing key kept in a state folder. Each test builds a Fixture in a
 * fresh temporary folder, opens the site with UpdateSite::open from a state path, the base address
 * and, optionally, a package path, and then sends GETs through test::get. The checks cover several
 * things: the manifest read by the program's own reader, the signature checked both in-process and
 * by the minisign tool, the key file's access and reuse, and the offer ending once the package has
 * been fetched, even across reopening the same state folder.
 */
#include "local_services/update_site.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "build_config.hpp"
#include "platform/base64.hpp"
#include "platform/minisign.hpp"
#include "shell/context.hpp"
#include "shell/updater_manifest.hpp"
#include "site_support.hpp"
#include "support/temp_dir.hpp"

namespace ovlen::local {
namespace {

using test::get;
using test::kBase;

// The package's exact bytes: served bodies are compared with them, and the signature must hold
// over them.
constexpr std::string_view kPackage = "the program's new build\n";

// The state folder is only named here, not created. The package's file name holds a space, so the
// site serves it as "ovlen%20hub".
struct Fixture {
  ovlen::test::TempDir dir;
  std::string state = dir / "state";
  std::string package = dir.write("ovlen hub", kPackage);
};

// The patch number goes up by one and any pre-release or build suffix is dropped, so
// "2.10.99-beta.1+7" gives "2.10.100". Anything that is not exactly three dot-separated numbers,
// including the empty string and four parts, gives none.
TEST(UpdateSite, NextPatchVersion) {
  const struct {
    const char* version;
    std::optional<std::string> next;
  } cases[] = {
      {"1.2.9", "1.2.10"}, {"0.0.0", "0.0.1"}, {"2.10.99-beta.1+7", "2.10.100"}, {"1.2", std::nullopt},
      {"1.2.x", std::nullopt}, {"", std::nullopt}, {"1.2.3.4", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(next_patch_version(c.version), c.next) << c.version;
}

TEST(UpdateSite, ManifestOffersTheSignedNewerPackageToTheProgramsReader) {
  Fixture f;
  const Result<UpdateSite> site = UpdateSite::open(f.state, kBase, f.package);
  ASSERT_TRUE(site) << site.error();
  const auto reply = get(*site, "/plugins/updates/hub-latest.json");
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200);

  const Result<shell::SemVer> current = shell::parse_semver(build::kVersion);
  ASSERT_TRUE(current);
  const auto release = shell::read_manifest(reply->body, *current, /*allow_local_http=*/true);
  ASSERT_TRUE(release) << release.error();
  ASSERT_TRUE(*release) << "no newer version offered";
  const shell::Release& offered = **release;
  // The offer must carry the site's own version and a URL of kBase plus the encoded package name.
  // Its notes must contain a blank line.
  EXPECT_EQ(offered.version, site->version());
  EXPECT_EQ(offered.url, std::string(kBase) + "updates/ovlen%20hub");
  EXPECT_TRUE(offered.body && offered.body->find("\n\n") != std::string::npos);
  EXPECT_TRUE(offered.date.has_value());

  // The package the manifest names, checked against the manifest's
  // signature and the key the program is given.
  const auto package = get(*site, path_of(offered.url));
  ASSERT_TRUE(package);
  EXPECT_EQ(package->body, kPackage);
  const auto key_text = base64_decode(site->public_key_base64());
  ASSERT_TRUE(key_text);
  EXPECT_EQ(*key_text, site->public_key_text());
  const auto key = minisign::parse_public_key(*key_text);
  ASSERT_TRUE(key) << key.error();
  const auto signature_text = base64_decode(offered.signature);
  ASSERT_TRUE(signature_text);
  const auto signature = minisign::parse_signature(*signature_text);
  ASSERT_TRUE(signature) << signature.error();
  // The signature must be minisign's prehashed kind, and it must hold for the served bytes but not
  // for other bytes.
  EXPECT_TRUE(signature->prehashed);
  EXPECT_TRUE(minisign::verify_bytes(*key, *signature, package->body));
  EXPECT_FALSE(minisign::verify_bytes(*key, *signature, "something else"));
}

TEST(UpdateSite, MinisignAcceptsTheSignature) {
  Fixture f;
  const Result<UpdateSite> site = UpdateSite::open(f.state, kBase, f.package);
  ASSERT_TRUE(site) << site.error();
  const std::string public_key = f.dir.write("key.pub", site->public_key_text());
  const std::string signature = f.dir.write("ovlen hub.minisig", site->signature_text());
  // env -i with only PATH keeps the test's environment away from the tool. -V verifies, and -p, -m
  // and -x name the key, the file and the signature.
  const auto run = test::run_with_env({{"PATH", "/usr/bin:/bin"}}, "/usr/bin/minisign",
                                      {"-V", "-q", "-p", public_key, "-m", f.package, "-x", signature});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->exit_code, 0);
}

TEST(UpdateSite, KeyIsMadeOnceAndKeptPrivate) {
  Fixture f;
  const Result<UpdateSite> first = UpdateSite::open(f.state, kBase, f.package);
  ASSERT_TRUE(first) << first.error();
  struct stat st {};
  ASSERT_EQ(::stat((f.state + "/" + kUpdateKeyFile).c_str(), &st), 0);
  // The key file must be readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const Result<UpdateSite> second = UpdateSite::open(f.state, kBase, f.package);
  ASSERT_TRUE(second) << second.error();
  // Reopening the same state folder reuses the stored key, while a different state folder gets a
  // new one.
  EXPECT_EQ(second->public_key_base64(), first->public_key_base64());

  ovlen::test::TempDir other;
  const Result<UpdateSite> elsewhere = UpdateSite::open(other / "state", kBase, f.package);
  ASSERT_TRUE(elsewhere) << elsewhere.error();
  EXPECT_NE(elsewhere->public_key_base64(), first->public_key_base64());
}

TEST(UpdateSite, OffersThePackageUntilItHasBeenDownloadedOnce) {
  Fixture f;
  const std::string manifest = "/plugins/updates/hub-latest.json";
  const std::string package = "/plugins/updates/ovlen%20hub";
  // Yields 0 when the site gives no reply, so the comparison fails instead of dereferencing an
  // empty reply.
  const auto manifest_status = [&](const UpdateSite& site) {
    const auto reply = get(site, manifest);
    return reply ? reply->status : 0;
  };
  const Result<UpdateSite> site = UpdateSite::open(f.state, kBase, f.package);
  ASSERT_TRUE(site) << site.error();
  EXPECT_EQ(manifest_status(*site), 200);
  // Only fetching the package uses up the offer; reading the manifest does not.
  EXPECT_EQ(manifest_status(*site), 200) << "reading the manifest used the offer up";

  const auto downloaded = get(*site, package);
  ASSERT_TRUE(downloaded);
  EXPECT_EQ(downloaded->body, kPackage);
  const auto after = get(*site, manifest);
  ASSERT_TRUE(after);
  // Once downloaded, the manifest answers 204 with an empty body.
  EXPECT_EQ(after->status, 204);
  EXPECT_EQ(after->body, "");
  // A download that failed can be tried again.
  const auto again = get(*site, package);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, kPackage);

  // The state folder remembers it; another state folder offers the package.
  const Result<UpdateSite> restarted = UpdateSite::open(f.state, kBase, f.package);
  ASSERT_TRUE(restarted) << restarted.error();
  EXPECT_EQ(manifest_status(*restarted), 204);
  ovlen::test::TempDir other;
  const Result<UpdateSite> elsewhere = UpdateSite::open(other / "state", kBase, f.package);
  ASSERT_TRUE(elsewhere) << elsewhere.error();
  EXPECT_EQ(manifest_status(*elsewhere), 200);
}

TEST(UpdateSite, WithoutAPackageThereIsNoUpdate) {
  Fixture f;
  // Without a package a key is still made, the manifest answers 204 even with a query string, and
  // neither the package path nor other paths under kBase get a reply.
  const Result<UpdateSite> site = UpdateSite::open(f.state, kBase);
  ASSERT_TRUE(site) << site.error();
  EXPECT_FALSE(site->public_key_base64().empty());
  const auto reply = get(*site, "/plugins/updates/hub-latest.json", "t=1");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 204);
  EXPECT_EQ(reply->body, "");
  EXPECT_FALSE(get(*site, "/plugins/updates/ovlen%20hub"));
  EXPECT_FALSE(get(*site, "/plugins/catalog.json"));
}

TEST(UpdateSite, UnusableKeyOrPackageFails) {
  Fixture f;
  // Open must fail for a key file that doesn't parse, and also for a package path that doesn't
  // exist, even when the state folder is fresh.
  f.dir.write("state/update-key.pem", "not a key");
  EXPECT_FALSE(UpdateSite::open(f.state, kBase, f.package));
  EXPECT_FALSE(UpdateSite::open(f.dir / "fresh", kBase, f.dir / "missing"));
}

}  // namespace
}  // namespace ovlen::local
