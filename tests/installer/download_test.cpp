// Downloads of installers from the local HTTP server and from local files:
// names, the partial file, progress events, and every failure's code and what
// it leaves on disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "installer/download.hpp"
#include "installer/file_names.hpp"
#include "platform/files.hpp"
#include "support.hpp"
#include "support/http_server.hpp"
#include "support/invocations.hpp"
#include "support/temp_dir.hpp"

namespace ovlen::installer {
namespace {

using test::exists;
using test_support::installer_app;

// Collects the progress text of each recorded event, in order, and fails the test if any event is
// not "hub-progress". The values stay as text so they are compared exactly as serialized, with
// "1.0" and "-1.0" rather than doubles.
std::vector<std::string> progress_of(const test::FakeApp& app) {
  std::vector<std::string> values;
  for (const auto& [event, payload] : app.events) {
    EXPECT_EQ(event, "hub-progress");
    const std::size_t at = payload.find("\"progress\":");
    // The 11 is the length of "progress": with its quotes and colon. The value runs up to the next
    // comma, so {"id":"glue","phase":"download","progress":0.4375,"error":""} yields "0.4375".
    values.push_back(payload.substr(at + 11, payload.find(',', at) - at - 11));
  }
  return values;
}

// Gives each test a fresh temporary APPDATA and an environment map that names it. folder is the
// Downloads path the download is expected to write under that root. appdata is declared first so
// that env and folder can use its path in their initialisers.
struct Downloads {
  test::TempDir appdata;
  MapEnv env{{"APPDATA", appdata.path()}};
  DownloadOptions options;
  std::string folder = appdata / "DuvazorErazo/Hub/Downloads";

  // options keeps a pointer to this object's env. A copy of a Downloads would still point at the
  // original's map.
  Downloads() { options.env = &env; }
  std::string path(const std::string& name) const { return folder + "/" + name; }

  // Builds the final name with the same download_file_name the rules tests check, so each test
  // sees the name the download itself picks. The id only matters when the address gives no usable
  // name.
  Result<Downloaded> get(test::FakeApp& app, const std::string& url, const std::string& id = "glue") {
    return download_installer(installer_app(app), id, url, download_file_name(url, id), options);
  }
};

// A 1000-byte body with a known length is written to Setup.part first and then renamed to
// Setup.exe. The name comes from the last path segment, without the query. The last progress value
// is exactly 1.0.
TEST(Download, KnownLengthIsStreamedToThePartialFileThenRenamed) {
  test::HttpServer server;
  const std::string body(1000, 'x');
  server.route("/x/Setup.exe", test::Reply::text(body, 200, "application/octet-stream"));
  Downloads d;
  test::FakeApp app;
  // The fragment never reaches the server: the request target below keeps ?t=1 and drops #frag.
  Result<Downloaded> result = d.get(app, server.url("/x/Setup.exe?t=1#frag"));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->path, d.path("Setup.exe"));
  EXPECT_FALSE(result->is_source);
  EXPECT_EQ(test::read_text(d.path("Setup.exe")), body);
  // The partial name swaps the last extension for .part, so Setup.exe downloads into Setup.part.
  EXPECT_FALSE(exists(d.path("Setup.part")));
  const std::vector<std::string> values = progress_of(app);
  ASSERT_FALSE(values.empty());
  EXPECT_EQ(values.back(), "1.0");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/x/Setup.exe?t=1");
  EXPECT_EQ(requests[0].header("User-Agent"), "Ovlen-Hub/1.2.9");
}

// A chunked reply sends no length, so the fraction is unknown and every progress value is -1.0.
// The address ends in "/", so the file takes the id "glue-comp" as its name, and its partial name
// is "glue-comp.part".
TEST(Download, UnknownLengthSendsMinusOneForEveryPiece) {
  test::HttpServer server;
  test::Reply reply = test::Reply::text(std::string(5000, 'y'), 200, "application/octet-stream");
  reply.chunked = true;
  reply.chunk_size = 1000;
  server.route("/dl/", reply);
  Downloads d;
  test::FakeApp app;
  Result<Downloaded> result = d.get(app, server.url("/dl/"), "glue-comp");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->path, d.path("glue-comp"));
  EXPECT_EQ(test::read_text(d.path("glue-comp")).size(), 5000u);
  EXPECT_FALSE(exists(d.path("glue-comp.part")));
  const std::vector<std::string> values = progress_of(app);
  ASSERT_FALSE(values.empty());
  for (const std::string& v : values) EXPECT_EQ(v, "-1.0");
}

// A zero-length body still leaves an empty final file. No piece of data arrives, so no progress
// event is sent, not even 1.0.
TEST(Download, EmptyBodyGivesAnEmptyFileAndNoEvent) {
  test::HttpServer server;
  server.route("/Setup.exe", test::Reply::text("", 200, "application/octet-stream"));
  Downloads d;
  test::FakeApp app;
  ASSERT_TRUE(d.get(app, server.url("/Setup.exe")).ok());
  EXPECT_EQ(test::read_text(d.path("Setup.exe")), "");
  EXPECT_TRUE(app.events.empty());
}

// The server answers with a redirect, and the file is saved under the name from the first address,
// not from the target of the redirect.
TEST(Download, FollowsRedirectsOverHttp) {
  test::HttpServer server;
  server.route("/old/Setup.exe", test::Reply::redirect(server.url("/new/Other.exe")));
  server.route("/new/Other.exe", test::Reply::text("moved", 200, "application/octet-stream"));
  Downloads d;
  test::FakeApp app;
  Result<Downloaded> result = d.get(app, server.url("/old/Setup.exe"));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(test::read_text(d.path("Setup.exe")), "moved");  // the name comes from the address asked for
}

// Every failure: its code, and that neither the partial file is made before
// the head passed nor a complete earlier installer of that name is touched.
TEST(Download, Failures) {
  // partial_made tells whether Setup.part is expected to exist after the failure. It is true only
  // where the status and headers came back fine and the body then failed.
  struct Case {
    std::string label;
    test::Reply reply;
    std::string code;
    bool partial_made;
  };
  // The reply announces 100000 bytes but sends only 4000 before closing, so the body ends short
  // after the partial file was opened.
  test::Reply dropped_mid_body = test::Reply::text(std::string(4000, 'z'), 200, "application/octet-stream");
  dropped_mid_body.announced_length = 100000;
  test::Reply chunked_then_dropped = test::Reply::text(std::string(4000, 'z'), 200);
  chunked_then_dropped.chunked = true;
  chunked_then_dropped.announced_length = 100000;
  // drop closes the connection without any reply, so no status or header ever arrives.
  test::Reply no_answer;
  no_answer.drop = true;
  // The body waits 60 s while stall_time below is 1 s. The stall check therefore ends the download
  // long before the server would send, and the test stays short.
  test::Reply stalled = test::Reply::text(std::string(10, 's'), 200, "application/octet-stream");
  stalled.body_delay = std::chrono::seconds(60);
  // Any status other than 200 fails before a partial file exists. 404 becomes not_found, and 500,
  // 403 and 304 become server. A redirect to a non-HTTP scheme is refused as network.
  const std::vector<Case> cases{
      {"404", test::Reply::text("<html>missing</html>", 404, "text/html"), "not_found", false},
      {"500", test::Reply::text("oops", 500), "server", false},
      {"403", test::Reply::text("no", 403), "server", false},
      {"304", test::Reply::text("", 304), "server", false},
      {"connection dropped without a reply", no_answer, "network", false},
      {"longer length announced than sent", dropped_mid_body, "network", true},
      {"stalled body", stalled, "network", true},
      {"redirect to a file address", test::Reply::redirect("file:///etc/passwd"), "network", false},
      {"redirect to ftp", test::Reply::redirect("ftp://127.0.0.1/Setup.exe"), "network", false},
  };
  for (const Case& c : cases) {
    test::HttpServer server;
    server.route("/Setup.exe", c.reply);
    Downloads d;
    d.options.stall_time = std::chrono::seconds(1);
    // A fresh APPDATA has no Downloads folder yet, and the earlier installer below has to be
    // written into it.
    ASSERT_TRUE(create_folders(d.folder));
    test::FakeApp app;
    // A complete installer of the same name from an earlier call.
    const std::string earlier = d.path("Setup.exe");
    {
      FILE* f = std::fopen(earlier.c_str(), "wb");
      std::fputs("earlier", f);
      std::fclose(f);
    }
    Result<Downloaded> result = d.get(app, server.url("/Setup.exe"));
    ASSERT_FALSE(result.ok()) << c.label;
    EXPECT_EQ(result.error(), c.code) << c.label;
    // The complete installer of the same name keeps its bytes whatever the failure, because only
    // the partial file is ever written before the rename.
    EXPECT_EQ(test::read_text(earlier), "earlier") << c.label;
    EXPECT_EQ(exists(d.path("Setup.part")), c.partial_made) << c.label;
  }
}

// An address whose port no longer listens fails as network and leaves no partial file. So does an
// address with a space in its host.
TEST(Download, UnreachableServerIsNetwork) {
  int port = 0;
  {
    test::HttpServer server;  // a port that nobody listens on once it is gone
    // The port is read while the server lives. Once its scope ends, connections to that port have
    // nowhere to go.
    port = server.port();
  }
  Downloads d;
  test::FakeApp app;
  Result<Downloaded> result = d.get(app, "http://127.0.0.1:" + std::to_string(port) + "/Setup.exe");
  EXPECT_EQ(result.error(), "network");
  EXPECT_FALSE(exists(d.path("Setup.part")));
  EXPECT_EQ(d.get(app, "http://exa mple/Setup.exe").error(), "network");
}

// A leftover 100-byte Setup.part is cut back to empty rather than appended to, because the final
// file holds only "new". A complete old Setup.exe is replaced by the rename.
TEST(Download, LeftoversAreEmptiedAndReplaced) {
  test::HttpServer server;
  server.route("/Setup.exe", test::Reply::text("new", 200, "application/octet-stream"));
  Downloads d;
  ASSERT_TRUE(create_folders(d.folder));
  test::TempDir scratch;
  const std::string old_partial(100, 'p');
  FILE* f = std::fopen(d.path("Setup.part").c_str(), "wb");
  std::fwrite(old_partial.data(), 1, old_partial.size(), f);
  std::fclose(f);
  f = std::fopen(d.path("Setup.exe").c_str(), "wb");
  std::fputs("old", f);
  std::fclose(f);
  test::FakeApp app;
  ASSERT_TRUE(d.get(app, server.url("/Setup.exe")).ok());
  EXPECT_EQ(test::read_text(d.path("Setup.exe")), "new");
  EXPECT_FALSE(exists(d.path("Setup.part")));
}

// A link planted where the partial file goes is not followed: the file it
// points to keeps its content, and the download fails as the partial file
// could not be made.
TEST(Download, APlantedLinkAtThePartialPathIsNotWrittenThrough) {
  test::HttpServer server;
  server.route("/Setup.exe", test::Reply::text("downloaded", 200, "application/octet-stream"));
  test::TempDir elsewhere;
  // A local source file in another folder, used for the copy case.
  const std::string source = elsewhere.write("source/Setup.exe", "copied");
  struct Case {
    std::string url;
    std::string error;
  };
  // Both ways in meet the link. An HTTP download fails with "disk". A local copy fails with
  // "not_found", because to the caller it is a failed copy.
  const Case cases[] = {{server.url("/Setup.exe"), "disk"}, {source, "not_found"}};
  for (const Case& c : cases) {
    Downloads d;
    ASSERT_TRUE(create_folders(d.folder));
    // The victim is written fresh in each round, so each case starts from "keep me".
    const std::string victim = elsewhere.write("victim", "keep me");
    // The link takes the exact path where the partial file for Setup.exe would be opened.
    ASSERT_EQ(::symlink(victim.c_str(), d.path("Setup.part").c_str()), 0);
    test::FakeApp app;
    Result<Downloaded> result = d.get(app, c.url);
    // On an unexpected success the compared text becomes "written to <path>", so the failure
    // message shows where the data went.
    EXPECT_EQ(result.ok() ? "written to " + result->path : result.error(), c.error) << c.url;
    EXPECT_EQ(test::read_text(victim), "keep me") << c.url;
    EXPECT_FALSE(exists(d.path("Setup.exe"))) << c.url;
  }
}

// There is no usable data folder when APPDATA is unset or names a regular file. Both cases give
// no_dir, and no progress event is sent.
TEST(Download, NoDataFolder) {
  test::FakeApp app;
  DownloadOptions options;
  const MapEnv no_appdata;
  options.env = &no_appdata;
  EXPECT_EQ(download_installer(installer_app(app), "glue", "http://127.0.0.1:1/x.exe", "x.exe", options).error(), "no_dir");
  test::TempDir dir;
  const MapEnv appdata_is_a_file{{"APPDATA", dir.write("file", "x")}};
  options.env = &appdata_is_a_file;
  EXPECT_EQ(download_installer(installer_app(app), "glue", "http://127.0.0.1:1/x.exe", "x.exe", options).error(), "no_dir");
  EXPECT_TRUE(app.events.empty());
}

TEST(Download, LocalFilesAreCopied) {
  test::TempDir source_dir;
  const std::string source = source_dir.write("My Files/Setup.exe", "local installer");
  struct Case {
    std::string url;
    std::string name;
  };
  const std::vector<Case> cases{
      {source, "Setup.exe"},
      {"file://" + source_dir.path() + "/My%20Files/Setup.exe?x#y", "Setup.exe"},
  };
  for (const Case& c : cases) {
    Downloads d;
    test::FakeApp app;
    Result<Downloaded> result = d.get(app, c.url);
    ASSERT_TRUE(result.ok()) << c.url << ": " << result.error();
    EXPECT_EQ(result->path, d.path(c.name));
    EXPECT_FALSE(result->is_source);
    EXPECT_EQ(test::read_text(result->path), "local installer");
    EXPECT_EQ(progress_of(app), std::vector<std::string>{"1.0"});
    EXPECT_FALSE(exists(d.path("Setup.part")));
  }
}

// A missing file, a folder with a file's name, and a path holding a NUL byte all fail as
// not_found, with no event sent.
TEST(Download, LocalFailuresAreNotFound) {
  test::TempDir dir;
  const std::vector<std::string> urls{
      dir / "missing.exe",
      "file://" + dir.mkdir("folder.exe"),
      std::string("/tmp/a\0b.exe", 12),
  };
  for (const std::string& url : urls) {
    Downloads d;
    test::FakeApp app;
    EXPECT_EQ(d.get(app, url).error(), "not_found") << url;
    EXPECT_TRUE(app.events.empty());
  }
}

// When the local source already is the destination, nothing is copied or deleted. is_source
// reports that, so the file can be kept later (see FinishInstall), and one event of 1.0 is still
// sent.
TEST(Download, ALocalSourceThatIsTheDestinationIsKept) {
  Downloads d;
  ASSERT_TRUE(create_folders(d.folder));
  FILE* f = std::fopen(d.path("Setup.exe").c_str(), "wb");
  std::fputs("itself", f);
  std::fclose(f);
  test::FakeApp app;
  Result<Downloaded> result = d.get(app, d.path("Setup.exe"));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->is_source);
  EXPECT_EQ(test::read_text(d.path("Setup.exe")), "itself");
  EXPECT_EQ(progress_of(app), std::vector<std::string>{"1.0"});
}

// A full disk, as a file size limit in a child process: "disk", the partial
// file stays, and the earlier installer of that name is untouched.
TEST(Download, FullDiskIsDisk) {
  test::HttpServer server;
  // A 1 MiB body (1 << 20 = 1048576 bytes) is far above the 64 KiB limit the child sets, so the
  // write fails partway through the body.
  server.route("/Setup.exe", test::Reply::text(std::string(1 << 20, 'd'), 200, "application/octet-stream"));
  Downloads d;
  ASSERT_TRUE(create_folders(d.folder));
  FILE* f = std::fopen(d.path("Setup.exe").c_str(), "wb");
  std::fputs("earlier", f);
  std::fclose(f);
  // The limit is set in a child so that the test process itself keeps its normal file size limit.
  // The child reports the outcome only through its exit status.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // With SIGXFSZ ignored, writing past RLIMIT_FSIZE makes the write fail with an error instead of
  // ending the process. That is how the download sees a full disk.
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    test::FakeApp app;
    Result<Downloaded> result = d.get(app, server.url("/Setup.exe"));
    ::_exit(!result.ok() && result.error() == "disk" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // Exit status 0 means the child saw a failure whose code was "disk". Any other outcome exits
  // with 1.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test::read_text(d.path("Setup.exe")), "earlier");
  // Unlike the network failures, the partial file is left behind here, and the earlier installer
  // keeps "earlier".
  EXPECT_TRUE(exists(d.path("Setup.part")));
}

}  // namespace
}  // namespace ovlen::installer
