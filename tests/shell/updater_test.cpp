// The self-update component against a local server: the check of the release
// manifest, and the download, verification and replacement of a copy of a
// program file in a temporary folder.
#include "shell/updater.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "platform/base64.hpp"
#include "support/http_server.hpp"
#include "support/minisign_tool.hpp"
#include "support/temp_dir.hpp"

namespace ovlen::shell {
namespace {

using test::HttpServer;
using test::Reply;
using test::TempDir;

// The running version for every check; the manifest's version must sort above 1.2.9 to count as an
// update.
const SemVer kCurrent{1, 2, 9, "", ""};

// Points the endpoint at the local test server and allows http package addresses there. The key is
// empty by default, since checks do not verify signatures.
UpdaterSettings local_settings(const HttpServer& server, std::string pubkey = "") {
  UpdaterSettings settings;
  settings.endpoint = server.url("/hub-latest.json");
  settings.pubkey = std::move(pubkey);
  settings.current = kCurrent;
  settings.allow_local_http = true;
  return settings;
}

// A platform entry with an address and a fixed signature text; a check only needs both to be
// present.
std::string entry(const std::string& url) { return R"({"url":")" + url + R"(","signature":"c2ln"})"; }

TEST(UpdaterCheck, ReadsTheManifestOfTheEndpoint) {
  HttpServer server;
  const std::string pkg = server.url("/ovlen-hub");
  // Starts like the server's address; its host is "localhost".
  const std::string elsewhere = "http://127.0.0.1:@localhost:" + std::to_string(server.port()) + "/ovlen-hub";
  // Carries entries for two systems; the linux-x86_64 entry is the one whose address must come
  // back.
  const std::string later = R"({"version":"1.3.0","notes":"New","pub_date":"2026-12-01T00:00:00Z","platforms":{)"
                            R"("windows-x86_64":)" + entry("https://example.invalid/setup.exe") +
                            R"(,"linux-x86_64":)" + entry(pkg) + "}}";
  struct Case {
    const char* name;
    Reply reply;
    std::string expected_error;    // empty: no failure
    std::string expected_version;  // empty: no update
  };
  // Any status other than 200 and 204 is an error, and 204 means no update. A body that is not an
  // object, or a missing or invalid version, is an error. A version not above 1.2.9 gives no
  // update; 1.2.9-rc.1 sorts before 1.2.9. A later pre-release counts as an update. Without
  // platforms, the top-level url and signature are used.
  const Case cases[] = {
      {"204", Reply::text("", 204), "", ""},
      {"404", Reply::text("{}", 404), "the update server answered with status 404", ""},
      {"500", Reply::text("{}", 500), "the update server answered with status 500", ""},
      {"HTML", Reply::text("<html>hi</html>", 200, "text/html"), "the release manifest is not a JSON object", ""},
      {"array", Reply::text("[]"), "the release manifest is not a JSON object", ""},
      {"no version", Reply::text(R"({"notes":"x","url":"https://a.invalid/x","signature":"s"})"),
       "the release manifest has no version", ""},
      {"not a version", Reply::text(R"({"version":"soon","url":"https://a.invalid/x","signature":"s"})"),
       "the release manifest's version is not valid: soon", ""},
      {"older", Reply::text(R"({"version":"1.2.8","url":"https://a.invalid/x","signature":"s"})"), "", ""},
      {"equal", Reply::text(R"({"version":"1.2.9","url":"https://a.invalid/x","signature":"s"})"), "", ""},
      {"own pre-release", Reply::text(R"({"version":"1.2.9-rc.1","url":"https://a.invalid/x","signature":"s"})"),
       "", ""},
      {"later", Reply::text(later), "", "1.3.0"},
      {"later pre-release", Reply::text(R"({"version":"1.3.0-beta.2","url":"https://a.invalid/x","signature":"s"})"),
       "", "1.3.0-beta.2"},
      {"platform missing",
       Reply::text(R"({"version":"1.3.0","platforms":{"windows-x86_64":)" + entry("https://a.invalid/x") + "}}"),
       "the release manifest has no package for this system (linux-x86_64)", ""},
      {"top-level pair", Reply::text(R"({"version":"2.0.0","url":")" + pkg + R"(","signature":"c2ln"})"), "",
       "2.0.0"},
      {"entry without signature",
       Reply::text(R"({"version":"1.3.0","platforms":{"linux-x86_64":{"url":"https://a.invalid/x"}}})"),
       "the release manifest's entry linux-x86_64 has no signature", ""},
      {"package on another host",
       Reply::text(R"({"version":"1.3.0","url":")" + elsewhere + R"(","signature":"c2ln"})"),
       "the update package address is not https: " + elsewhere, ""},
      {"entry without url",
       Reply::text(R"({"version":"1.3.0","platforms":{"linux-x86_64":{"signature":"c2ln"}}})"),
       "the release manifest's entry linux-x86_64 has no package address (url)", ""},
  };
  // The same server is rerouted for each case. found is a result holding an optional Release: an
  // error, an empty optional (no update), or the release.
  for (const Case& c : cases) {
    server.route("/hub-latest.json", c.reply);
    auto found = check_for_update(local_settings(server));
    if (!c.expected_error.empty()) {
      ASSERT_FALSE(found) << c.name;
      EXPECT_EQ(found.error(), c.expected_error) << c.name;
      continue;
    }
    ASSERT_TRUE(found) << c.name << ": " << found.error();
    if (c.expected_version.empty()) {
      EXPECT_FALSE(*found) << c.name;
      continue;
    }
    ASSERT_TRUE(*found) << c.name;
    EXPECT_EQ((*found)->version, c.expected_version) << c.name;
    // The beta case points at a.invalid instead of the local package, so its address is not
    // compared.
    if (c.expected_version != "1.3.0-beta.2") {
      EXPECT_EQ((*found)->url, pkg) << c.name;
    }
  }
}

// update_record takes rid and the current version from its caller, maps pub_date to date and notes
// to body, and keeps the whole manifest, in its key order, as rawJson.
TEST(UpdaterCheck, RecordCarriesWhatThePageReads) {
  HttpServer server;
  server.route("/hub-latest.json",
               Reply::text(R"({"version":"1.3.0","notes":"New","pub_date":"2026-12-01","url":")" +
                           server.url("/p") + R"(","signature":"c2ln"})"));
  auto found = check_for_update(local_settings(server));
  ASSERT_TRUE(found && *found);
  nlohmann::ordered_json record = update_record(7, "1.2.9", **found);
  EXPECT_EQ(record.dump(), R"({"rid":7,"currentVersion":"1.2.9","version":"1.3.0","date":"2026-12-01",)"
                           R"("body":"New","rawJson":{"version":"1.3.0","notes":"New","pub_date":"2026-12-01",)"
                           R"("url":")" + server.url("/p") + R"(","signature":"c2ln"},"available":true})");
}

TEST(UpdaterCheck, NormalBuildWantsHttpsPackagesAndUnreachableServerFails) {
  HttpServer server;
  server.route("/hub-latest.json",
               Reply::text(R"({"version":"1.3.0","url":")" + server.url("/p") + R"(","signature":"c2ln"})"));
  UpdaterSettings settings = local_settings(server);
  // With local http off, the http package address on the local server is refused, although the
  // manifest itself came over http.
  settings.allow_local_http = false;
  auto found = check_for_update(settings);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "the update package address is not https: " + server.url("/p"));

  // Nothing listens on port 1, so the connection fails and gives the unreachable text.
  settings.endpoint = "http://127.0.0.1:1/hub-latest.json";
  found = check_for_update(settings);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "the update server could not be reached");
}

// For an https endpoint, both requests and redirects are limited to https, and the deadline equals
// check_limit.
TEST(UpdaterCheck, ManifestRequestKeepsHttpsAndHasALimit) {
  UpdaterSettings settings;
  settings.endpoint = "https://updates.ovlen.invalid/plugins/updates/hub-latest.json";
  http::Request request = manifest_request(settings);
  EXPECT_EQ(request.url, settings.endpoint);
  EXPECT_EQ(request.protocols, "https");
  EXPECT_EQ(request.redirect_protocols, "https");
  EXPECT_GT(request.deadline.count(), 0);
  EXPECT_EQ(request.deadline, settings.check_limit);

  // A plain http endpoint (a local test endpoint) is itself reachable.
  settings.endpoint = "http://127.0.0.1:1/hub-latest.json";
  request = manifest_request(settings);
  EXPECT_EQ(request.protocols, "http");
  EXPECT_EQ(request.redirect_protocols, "http,https");
}

TEST(UpdaterCheck, ServerThatNeverAnswersFailsAtTheLimit) {
  // Declared first, so that the server stops (and releases a check still
  // waiting) before the future waits for it.
  std::future<Result<std::optional<Release>>> check;
  HttpServer server;
  Reply silent = Reply::text("{}");
  silent.head_delay = std::chrono::hours(1);  // ends when the server stops
  server.route("/hub-latest.json", silent);
  UpdaterSettings settings = local_settings(server);
  // The head is held back for an hour, so only the 300 ms limit can end the check; the 20 s wait
  // keeps a hung check from blocking the suite.
  settings.check_limit = std::chrono::milliseconds(300);
  check = std::async(std::launch::async, [settings] { return check_for_update(settings); });
  ASSERT_TRUE(check.wait_for(std::chrono::seconds(20)) == std::future_status::ready) << "the check is still waiting";
  auto found = check.get();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "the update server could not be reached");
}

TEST(UpdaterCheck, PackageAddresses) {
  const struct {
    const char* url;
    bool allow_local_http;
    bool allowed;
  } cases[] = {
      {"https://updates.ovlen.invalid/ovlen-hub", false, true},
      {"https://", false, false},
      {"http://127.0.0.1:8080/ovlen-hub", false, false},
      {"http://127.0.0.1:8080/ovlen-hub", true, true},
      {"http://127.0.0.1/ovlen-hub", true, true},
      {"http://127.0.0.1", true, true},
      {"HTTP://127.0.0.1/ovlen-hub", true, true},
      {"http://127.0.0.1:@localhost:8080/ovlen-hub", true, false},
      {"http://127.0.0.1:80@updates.ovlen.invalid/ovlen-hub", true, false},
      {"http://127.0.0.1@localhost/ovlen-hub", true, false},
      {"http://127.0.0.10/ovlen-hub", true, false},
      {"http://localhost:8080/ovlen-hub", true, false},
      {"ftp://127.0.0.1/ovlen-hub", true, false},
      {"127.0.0.1/ovlen-hub", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(allowed_package_url(c.url, c.allow_local_http), c.allowed) << c.url << " " << c.allow_local_http;
}

TEST(UpdaterCheck, SemanticVersionOrder) {
  const char* ordered[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                           "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.2.0", "1.10.0", "2.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = parse_semver(ordered[i]);
    auto b = parse_semver(ordered[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(compare_semver(*a, *b), -1) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_EQ(compare_semver(*b, *a), 1);
  }
  EXPECT_EQ(compare_semver(*parse_semver("1.0.0+7"), *parse_semver("1.0.0+8")), 0);
}

// Files in `folder` other than `keep`.
std::vector<std::string> other_files(const std::string& folder, const std::string& keep) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != ".." && name != keep) names.push_back(name);
  }
  closedir(dir);
  return names;
}

class UpdaterInstall : public ::testing::Test {
 protected:
  // Builds the key material once for the whole suite: a release key and an other key, a package of
  // about 300 KB, and three signatures. The prehashed one carries a trusted comment, the legacy
  // one is made with the legacy flag, and by_other_ comes from the other key.
  static void SetUpTestSuite() {
    keys_ = new TempDir();
    key_ = test::make_minisign_key(*keys_, "release");
    other_ = test::make_minisign_key(*keys_, "other");
    package_ = "#!/bin/sh\necho new program\n" + std::string(300000, '#') + "\n";
    const std::string package_path = keys_->write("ovlen-hub", package_);
    prehashed_ = test::minisign_sign(key_, package_path, false, "timestamp:1\tfile:ovlen-hub");
    legacy_ = test::minisign_sign(key_, package_path, true);
    by_other_ = test::minisign_sign(other_, package_path, false);
  }
  // keys_ lives for the whole suite, so it is a pointer created in set-up and deleted here, which
  // removes the key files.
  static void TearDownTestSuite() { delete keys_; }

  // folder_ and server_ are members, so every test starts with a fresh "old program" file and
  // fresh routes.
  void SetUp() override {
    program_ = folder_.write("ovlen-hub", "old program");
    server_.route("/ovlen-hub", Reply::text(package_, 200, "application/octet-stream"));
  }

  Release release(std::string signature, std::string path = "/ovlen-hub") const {
    Release r;
    r.version = "1.3.0";
    r.url = server_.url(path);
    r.signature = std::move(signature);
    return r;
  }

  // events_ is cleared first, so it holds only the progress messages of this install.
  Status install(const Release& r, const std::string& pubkey, bool allow_http = true) {
    UpdaterSettings settings = local_settings(server_, pubkey);
    settings.allow_local_http = allow_http;
    events_.clear();
    return download_and_install(r, settings, program_,
                                [this](const nlohmann::ordered_json& message) { events_.push_back(message); });
  }

  static TempDir* keys_;
  static test::MinisignKey key_, other_;
  static std::string package_, prehashed_, legacy_, by_other_;
  TempDir folder_;
  HttpServer server_;
  std::string program_;
  std::vector<nlohmann::ordered_json> events_;
};

TempDir* UpdaterInstall::keys_ = nullptr;
test::MinisignKey UpdaterInstall::key_, UpdaterInstall::other_;
std::string UpdaterInstall::package_, UpdaterInstall::prehashed_, UpdaterInstall::legacy_, UpdaterInstall::by_other_;

TEST_F(UpdaterInstall, ReplacesTheProgramFileWithTheVerifiedPackage) {
  // Four installs in all: each signature kind as the signature file's text and as its Base64. The
  // file is reset only per kind, so the second form replaces an already-new file.
  for (const std::string* signature : {&prehashed_, &legacy_}) {
    folder_.write("ovlen-hub", "old program");
    // The manifest may carry the signature file as text or as its Base64.
    for (const std::string& form : {*signature, base64_encode(*signature)}) {
      Status done = install(release(form), key_.public_base64);
      ASSERT_TRUE(done) << done.error();
      EXPECT_EQ(test::read_text(program_), package_);
      struct stat info {};
      ASSERT_EQ(stat(program_.c_str(), &info), 0);
      // The replaced program ends up executable with mode 0755.
      EXPECT_EQ(info.st_mode & 0777, 0755u);
      EXPECT_TRUE(other_files(folder_.path(), "ovlen-hub").empty());

      // Expected events: Started with the package size as contentLength, Progress events whose
      // chunkLength values add up to that size, and Finished last.
      ASSERT_GE(events_.size(), 3u);
      EXPECT_EQ(events_.front().dump(),
                R"({"event":"Started","data":{"contentLength":)" + std::to_string(package_.size()) + "}}");
      EXPECT_EQ(events_.back().dump(), R"({"event":"Finished"})");
      std::uint64_t total = 0;
      for (std::size_t i = 1; i + 1 < events_.size(); ++i) {
        EXPECT_EQ(events_[i]["event"], "Progress");
        total += events_[i]["data"]["chunkLength"].get<std::uint64_t>();
      }
      EXPECT_EQ(total, package_.size());
    }
  }
}

// Every case must fail with its exact text, leave the old program and no other file in the folder,
// and never report Finished.
TEST_F(UpdaterInstall, RejectsAndLeavesTheProgramFileUntouched) {
  std::string changed = package_;
  // Flipping the low bit of byte 100 changes the package, so its signature no longer matches.
  changed[100] ^= 1;
  server_.route("/changed", Reply::text(changed, 200, "application/octet-stream"));
  Reply short_reply = Reply::text(package_.substr(0, 1000), 200, "application/octet-stream");
  // Announces the full length but sends only the first 1000 bytes.
  short_reply.announced_length = package_.size();
  server_.route("/short", short_reply);
  // No body may follow a 204, whatever length its head announces.
  Reply no_content = Reply::text("", 204, "application/octet-stream");
  no_content.announced_length = 100;
  server_.route("/no-content", no_content);
  server_.route("/missing", Reply::text("no", 404, "text/plain"));

  // The second line of a minisign public key file is 56 Base64 characters for 42 bytes: a 2-byte
  // algorithm, an 8-byte key id and a 32-byte key. mixed keeps the release key's algorithm and id
  // but takes the other key's 32 bytes from offset 10. So the key-id check passes and the
  // signature check fails.
  std::string mixed = *base64_decode(key_.public_text.substr(key_.public_text.find('\n') + 1, 56));
  std::string other_bytes = *base64_decode(other_.public_text.substr(other_.public_text.find('\n') + 1, 56));
  mixed.replace(10, 32, other_bytes.substr(10, 32));
  const std::string mixed_key = base64_encode("untrusted comment: mixed\n" + base64_encode(mixed) + "\n");

  // Changing the timestamp alters the trusted comment, so its global signature fails while the
  // file signature still matches.
  std::string altered = prehashed_;
  altered.replace(altered.find("timestamp:1"), 11, "timestamp:2");
  std::string unknown = prehashed_;
  {
    // The signature file's second line decodes to the algorithm bytes first; setting byte 1 to 'X'
    // makes the algorithm one the verifier does not know.
    std::size_t begin = unknown.find('\n') + 1, end = unknown.find('\n', begin);
    std::string bytes = *base64_decode(unknown.substr(begin, end - begin));
    bytes[1] = 'X';
    unknown.replace(begin, end - begin, base64_encode(bytes));
  }
  const std::string good = key_.public_base64;
  struct Case {
    const char* name;
    Release release;
    std::string pubkey;
    bool allow_http;
    std::string expected;
  };
  const Case cases[] = {
      {"one byte changed", release(prehashed_, "/changed"), good, true,
       "the update signature does not match the package"},
      {"trusted comment altered", release(altered), good, true,
       "the trusted comment of the update signature does not verify"},
      {"other key id", release(by_other_), good, true, "the update is signed with another key"},
      {"right key id, other key", release(prehashed_), mixed_key, true,
       "the update signature does not match the package"},
      {"garbage signature", release("bm9wZQ=="), good, true, "the update signature is not a valid minisign signature"},
      {"not Base64 either", release("%%%"), good, true, "the update signature is not a valid minisign signature"},
      {"truncated signature", release(prehashed_.substr(0, 120)), good, true,
       "the update signature is not a valid minisign signature"},
      {"empty signature", release(""), good, true, "the update signature is not a valid minisign signature"},
      {"unknown algorithm", release(unknown), good, true, "the update signature uses an unknown algorithm"},
      {"not https", release(prehashed_), good, false,
       "the update package address is not https: " + server_.url("/ovlen-hub")},
      {"cut short", release(prehashed_, "/short"), good, true, "the update download was cut short"},
      {"no content, length announced", release(prehashed_, "/no-content"), good, true,
       "the update download was cut short"},
      {"not found", release(prehashed_, "/missing"), good, true, "the update server answered with status 404"},
      {"bad configured key", release(prehashed_), "bm9wZQ==", true,
       "the update key is not a valid minisign public key"},
  };
  // An ASSERT failure stops the loop at the first case that unexpectedly succeeds.
  for (const Case& c : cases) {
    Status done = install(c.release, c.pubkey, c.allow_http);
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error(), c.expected) << c.name;
    EXPECT_EQ(test::read_text(program_), "old program") << c.name;
    EXPECT_TRUE(other_files(folder_.path(), "ovlen-hub").empty()) << c.name;
    for (const auto& event : events_) EXPECT_NE(event["event"], "Finished") << c.name;
  }
}

TEST_F(UpdaterInstall, ProgramFolderThatIsAFile) {
  // A program path whose folder is a file: nothing can be created there.
  const std::string file = folder_.write("plain-file", "x");
  UpdaterSettings settings = local_settings(server_, key_.public_base64);
  // A null progress callback is passed; rfind(prefix, 0) == 0 checks that the error starts with
  // the given text.
  Status done = download_and_install(release(prehashed_), settings, file + "/ovlen-hub", nullptr);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().rfind("the program folder cannot be written: ", 0), 0u) << done.error();
}

TEST_F(UpdaterInstall, ProgramFolderWithoutWritePermission) {
  UpdaterSettings settings = local_settings(server_, key_.public_base64);
  const std::string locked = folder_.mkdir("locked");
  const std::string program = folder_.write("locked/ovlen-hub", "old program");
  chmod(locked.c_str(), 0555);
  // Write access despite 0555 means the process may write anywhere, so the mode is restored and
  // the test skipped.
  if (access(locked.c_str(), W_OK) == 0) {
    chmod(locked.c_str(), 0755);
    GTEST_SKIP() << "running with permission to write anywhere";
  }
  Status done = download_and_install(release(prehashed_), settings, program, nullptr);
  // The mode is restored before any assertion, so the TempDir can still be removed if one fails.
  chmod(locked.c_str(), 0755);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().rfind("the program folder cannot be written: ", 0), 0u) << done.error();
  EXPECT_EQ(test::read_text(program), "old program");
}

}  // namespace
}  // namespace ovlen::shell
