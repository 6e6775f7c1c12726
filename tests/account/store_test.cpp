/*
 * Tests account storage: the fixed text forms of an account record, the strict reading rules of
 * parse_account_json, how account_from_reply maps a backend reply, and save, load and remove on
 * disk in a temp directory, including the online.json marker beside account.json. StoreFixture
 * points APPDATA at the temp directory and supplies a fallback data folder for when APPDATA is
 * unset. The tests expect the account folder to get mode 0700 and the file 0600. A file-size limit
 * and the immutable attribute are used to check that a failed save leaves the old account and
 * marker intact and adds no other files.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "account/account.hpp"
#include "account/store.hpp"
#include "platform/files.hpp"
#include "platform/unique_fd.hpp"
#include "support/temp_dir.hpp"

namespace ovlen::account {
namespace {

using test::read_text;
using test::TempDir;

// Only email and method are set. The other fields keep defaults, which the expected texts show as
// schema 1, empty name and token, and creator "Ovlen Hub".
Account example() {
  Account a;
  a.email = "x";
  a.method = "email";
  return a;
}

TEST(AccountForms, ExampleRecordIsByteExact) {
  // The file form is indented by two spaces, with fields in fixed, unsorted order and no trailing
  // newline: 112 bytes. The compact form keeps that order without spaces, 87 bytes, and
  // account_to_json must give the same compact text.
  const std::string file = account_file_text(example());
  EXPECT_EQ(file,
            "{\n  \"schema\": 1,\n  \"email\": \"x\",\n  \"name\": \"\",\n  \"token\": \"\",\n"
            "  \"method\": \"email\",\n  \"created_by\": \"Ovlen Hub\"\n}");
  EXPECT_EQ(file.size(), 112u);
  const std::string compact = serialize_account(example());
  EXPECT_EQ(compact,
            R"({"schema":1,"email":"x","name":"","token":"","method":"email","created_by":"Ovlen Hub"})");
  EXPECT_EQ(compact.size(), 87u);
  EXPECT_EQ(account_to_json(example()), compact);
}

TEST(AccountForms, OnlyQuoteBackslashAndControlsAreEscaped) {
  Account a = example();
  // The literal is split after \x1f so that the following e is not read as another hex digit of
  // that escape, and the explicit length of 13 takes exactly those bytes.
  a.name = std::string("q\"b\\t\tu\x1f" "e\xC3\xA9/\x7f", 13);
  const std::string compact = serialize_account(a);
  EXPECT_NE(compact.find(R"("name":"q\"b\\t\tu\u001fe)" "\xC3\xA9/\x7f\""), std::string::npos) << compact;
}

struct ParseCase {
  const char* text;
  bool loads;
  std::uint32_t schema = 1;
};

TEST(ParseAccountJson, ReadingRules) {
  // email must be present and a string. schema, when present, must be an integer from 0 to
  // 4294967295 with no fraction or exponent, and is 0 when absent. A repeated token fails while a
  // repeated unknown key loads, and unknown nested fields are ignored. A null name fails. Trailing
  // white space is allowed, but other trailing text, a BOM, a differently cased key, a non-object,
  // truncated text or invalid UTF-8 fails.
  const ParseCase cases[] = {
      {R"({"email":"a@b","avatar":{"x":[1]}})", true, 0},
      {R"({"schema":4294967295,"email":"a"})", true, 4294967295u},
      {R"({"schema":-1,"email":"a"})", false},
      {R"({"schema":1.0,"email":"a"})", false},
      {R"({"schema":1e0,"email":"a"})", false},
      {R"({"schema":4294967296,"email":"a"})", false},
      {R"({"schema":"1","email":"a"})", false},
      {R"({"schema":1})", false},
      {R"({"email":null})", false},
      {R"({"email":5})", false},
      {R"({"email":"a","token":"t","token":"t"})", false},
      {R"({"email":"a","extra":1,"extra":2})", true, 0},
      {R"({"email":"a","name":null})", false},
      {"{\"email\":\"a\"}\n \t\r\n", true, 0},
      {R"({"email":"a"},)", false},
      {R"({"email":"a"}{})", false},
      {R"({"email":"a"}//)", false},
      {"\xEF\xBB\xBF{\"email\":\"a\"}", false},
      {R"({"Email":"a"})", false},
      {R"(["a"])", false},
      {"", false},
      {R"({"email":"a")", false},
      {"{\"email\":\"\xff\"}", false},
  };
  for (const ParseCase& c : cases) {
    Result<Account> account = parse_account_json(c.text);
    EXPECT_EQ(account.ok(), c.loads) << c.text;
    // schema is compared only for cases that loaded.
    if (account && c.loads) {
      EXPECT_EQ(account->schema, c.schema) << c.text;
    }
  }
}

TEST(ParseAccountJson, KeepsForeignMethodAndCreator) {
  // Fields are kept as read: an email that is a single space, a method and a creator this program
  // does not itself write.
  auto a = parse_account_json(R"({"created_by":"Other","method":"apple","email":" "})");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->email, " ");
  EXPECT_EQ(a->method, "apple");
  EXPECT_EQ(a->created_by, "Other");
}

TEST(AccountFromReply, TakesEmailNameAndToken) {
  auto reply = parse_json(R"({"ok":true,"email":"x","extra":1})");
  // Only email, name and token come from the reply. schema is 1, method comes from the argument
  // and creator is "Ovlen Hub", and a missing name or token is empty.
  auto a = account_from_reply(*reply, "google");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->schema, 1u);
  EXPECT_EQ(a->name, "");
  EXPECT_EQ(a->token, "");
  EXPECT_EQ(a->method, "google");
  EXPECT_EQ(a->created_by, "Ovlen Hub");
  // An empty, non-string or missing email, or a reply that is not an object, fails with "server".
  for (const char* bad : {R"({"ok":true,"email":""})", R"({"ok":true,"email":5})", R"({"ok":true})", "[]"}) {
    auto r = account_from_reply(*parse_json(bad), "email");
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), "server");
  }
  // A non-string name is read as empty instead of failing the reply, while the token is still
  // taken.
  auto named = account_from_reply(*parse_json(R"({"email":"e","name":7,"token":"t"})"), "email");
  EXPECT_EQ(named->name, "");
  EXPECT_EQ(named->token, "t");
}

struct StoreFixture : ::testing::Test {
  TempDir dir;
  // The account folder DuvazorErazo is expected directly under this APPDATA.
  MapEnv env{{"APPDATA", dir.path()}};
  AccountApp app = [this] {
    AccountApp a;
    a.env = &env;
    // The folder to use when APPDATA is unset.
    a.app_data_dir = [this]() -> Result<std::string> { return dir / "roaming/ruz.ozizuveraror.azo"; };
    return a;
  }();
  std::string folder() const { return dir / "DuvazorErazo"; }
};

TEST_F(StoreFixture, SaveLoadRemoveAndMarker) {
  // With no file, load returns nothing but still creates the folder.
  EXPECT_FALSE(load_account(app));
  EXPECT_TRUE(std::filesystem::is_directory(folder()));  // made by the look-up
  struct stat st {};
  ASSERT_EQ(::stat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ASSERT_TRUE(save_account(app, example()).ok());
  EXPECT_EQ(read_text(folder() + "/account.json"), account_file_text(example()));
  ASSERT_EQ(::stat((folder() + "/account.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string marker = read_text(folder() + "/online.json");
  EXPECT_TRUE(marker.starts_with(R"({"email":"x","verified_at":)")) << marker;
  // online.json holds the email and a verified_at time, and a save writes a current time rather
  // than 0.
  EXPECT_NE(marker, R"({"email":"x","verified_at":0})");
  EXPECT_EQ(load_account(app), example());

  ASSERT_TRUE(remove_account(app).ok());
  EXPECT_FALSE(load_account(app));
  // Remove deletes account.json but leaves the marker, and a second remove with nothing to delete
  // still succeeds.
  EXPECT_TRUE(std::filesystem::exists(folder() + "/online.json"));
  EXPECT_TRUE(remove_account(app).ok());  // nothing to remove
}

TEST_F(StoreFixture, EmptyEmailOrDamagedFileIsSignedOut) {
  // An empty email, truncated JSON, an empty file, invalid bytes or a non-object each read as
  // signed out.
  for (const char* text : {R"({"email":""})", "{\"email\":\"a\"", "", "\xff\xfe", "[1]"}) {
    dir.write("DuvazorErazo/account.json", text);
    EXPECT_FALSE(load_account(app)) << text;
  }
  // A megabyte of leading spaces still loads, so the reader imposes no small size cap.
  dir.write("DuvazorErazo/account.json", std::string(1 << 20, ' ') + R"({"email":"big"})");
  EXPECT_EQ(load_account(app)->email, "big");
}

TEST_F(StoreFixture, WithoutAppdataTheShellFolderIsUsed) {
  // Without APPDATA the path from app_data_dir is used, and no folder is made under the old
  // APPDATA location.
  env.unset("APPDATA");
  ASSERT_TRUE(save_account(app, example()).ok());
  EXPECT_TRUE(std::filesystem::exists(dir / "roaming/ruz.ozizuveraror.azo/account.json"));
  EXPECT_FALSE(std::filesystem::exists(folder()));

  // When that function fails too, load gives nothing, and save and remove fail with the fixed
  // folder sentence ending "unknown path" rather than the function's own message.
  app.app_data_dir = []() -> Result<std::string> { return fail("no HOME"); };
  EXPECT_FALSE(load_account(app));
  Status saved = save_account(app, example());
  EXPECT_EQ(saved.error(), "Không xác định được thư mục dữ liệu: unknown path");
  EXPECT_EQ(remove_account(app).error(), "Không xác định được thư mục dữ liệu: unknown path");
}

TEST_F(StoreFixture, AFileInPlaceOfTheFolderGivesTheFolderSentenceAlone) {
  // A plain file where the folder belongs makes save fail with the folder-creation sentence alone
  // plus an "(os error N)" code, and remove reports the same text.
  dir.write("DuvazorErazo", "not a folder");
  Status saved = save_account(app, example());
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().starts_with("Không thể tạo thư mục dữ liệu: ")) << saved.error();
  EXPECT_NE(saved.error().find("(os error "), std::string::npos);
  EXPECT_FALSE(load_account(app));
  EXPECT_EQ(remove_account(app).error(), saved.error());
}

TEST_F(StoreFixture, AFailedSaveKeepsTheOldAccountWholeAndWritesNoMarker) {
  ASSERT_TRUE(save_account(app, example()).ok());
  const std::string marker = read_text(folder() + "/online.json");
  Account other = example();
  other.email = "other@example.com";
  // A 4096-byte token makes the new record larger than the 64-byte limit set below.
  other.token = std::string(4096, 't');

  // A full disk: writes beyond 64 bytes fail (SIGXFSZ ignored, so write reports EFBIG).
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // SIGXFSZ is ignored so an oversized write fails with EFBIG instead of killing the process. The
  // limit and handler are restored right after the save, before any assertion that could return
  // early.
  auto previous = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Status saved = save_account(app, other);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, previous);

  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().starts_with("Lỗi lưu tài khoản: ")) << saved.error();
  // The old account still loads, the marker is unchanged, and only the two files remain, so no
  // leftover temporary file exists.
  EXPECT_EQ(load_account(app), example());
  EXPECT_EQ(read_text(folder() + "/online.json"), marker);
  for (const auto& entry : std::filesystem::directory_iterator(folder())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "account.json" || name == "online.json") << name;
  }
}

// Sets or clears a folder's immutable attribute, as chattr +i and -i do: no
// entry can then be added, removed or renamed, while its files stay writable.
// Empty, or why the system refused (not root, a file system without it).
std::string set_immutable(const std::string& folder, bool on) {
  // UniqueFd closes the descriptor on every return path.
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int flags = 0;
  // os_error_text turns errno into the text the skip message shows.
  if (!fd || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) return os_error_text(errno);
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  if (::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) != 0) return os_error_text(errno);
  return {};
}

// No entry can be added, removed or renamed in an immutable folder, so the expected success shows
// a save can rewrite the existing account.json and online.json in place.
TEST_F(StoreFixture, AFolderThatTakesNoNewEntryStillTakesASaveInPlace) {
  ASSERT_TRUE(save_account(app, example()).ok());
  // A second account folder that holds no account.json yet.
  MapEnv bare_env{{"APPDATA", dir / "bare"}};
  AccountApp bare = app;
  bare.env = &bare_env;
  ASSERT_TRUE(create_folders(dir / "bare/DuvazorErazo").ok());
  if (std::string refused = set_immutable(folder(), true); !refused.empty()) {
    GTEST_SKIP() << "cannot make a folder immutable here (chattr +i needs root and a file system that has the "
                    "attribute): "
                 << refused;
  }
  // This result is checked only after both attributes are cleared, so the temp directory can still
  // be deleted.
  const std::string bare_refused = set_immutable(dir / "bare/DuvazorErazo", true);

  Account other = example();
  other.email = "other@example.com";
  const Status saved = save_account(app, other);
  const std::optional<Account> loaded = load_account(app);
  const std::string marker = read_text(folder() + "/online.json");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // There the save has to add account.json, which the folder refuses.
  const Status unsaved = save_account(bare, other);
  // Attributes are cleared before any ASSERT, since an early return would leave folders the
  // TempDir cannot delete.
  EXPECT_EQ(set_immutable(folder(), false), "");
  EXPECT_EQ(set_immutable(dir / "bare/DuvazorErazo", false), "");

  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(loaded, other);
  EXPECT_TRUE(marker.starts_with(R"({"email":"other@example.com","verified_at":)")) << marker;
  EXPECT_EQ(names, (std::vector<std::string>{"account.json", "online.json"}));
  ASSERT_EQ(bare_refused, "");
  // In the bare folder account.json does not exist and cannot be created, so the save fails with
  // EPERM (errno 1) and leaves the folder empty.
  EXPECT_EQ(unsaved.error(), "Lỗi lưu tài khoản: Operation not permitted (os error 1)");
  EXPECT_TRUE(std::filesystem::is_empty(dir / "bare/DuvazorErazo"));
}

TEST(OnlineMarker, TextAndClock) {
  // The marker is compact: email then verified_at, 29 bytes for email "x" at time 0.
  EXPECT_EQ(online_marker_text("x", 0), R"({"email":"x","verified_at":0})");
  EXPECT_EQ(online_marker_text("x", 0).size(), 29u);
  // Only the quote is escaped, and the UTF-8 bytes are written as is.
  EXPECT_EQ(online_marker_text("a\"\xC3\xA9", 5), "{\"email\":\"a\\\"\xC3\xA9\",\"verified_at\":5}");
  using namespace std::chrono;
  // Milliseconds are truncated: 1 999 999 900 ns gives 1999, not 2000. A time before the epoch
  // gives 0.
  EXPECT_EQ(marker_millis(system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(1'999'999'900)))),
            1999u);
  EXPECT_EQ(marker_millis(system_clock::time_point(-seconds(5))), 0u);
}

TEST_F(StoreFixture, MarkerReplacesOldContentAndUnverifiedIsZero) {
  dir.write("DuvazorErazo/online.json", R"({"email":"old","verified_at":12,"more":true})");
  // An unverified write sets verified_at to 0 and replaces the whole old content, dropping its
  // extra field.
  write_online_marker(app, "new", false);
  EXPECT_EQ(read_text(folder() + "/online.json"), R"({"email":"new","verified_at":0})");
}

}  // namespace
}  // namespace ovlen::account
