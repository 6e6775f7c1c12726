// Pure rules of installation: file names, progress events and their thinning,
// installer command lines and exit codes, PowerShell quoting and encoding,
// registered uninstall strings.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "installer/file_names.hpp"
#include "installer/open_program.hpp"
#include "installer/progress.hpp"
#include "installer/run_installer.hpp"
#include "installer/uninstall.hpp"
#include "support.hpp"
#include "support/invocations.hpp"

namespace ovlen::installer {
namespace {

using test_support::installer_app;

// The name is the last path segment with everything from "#" or "?" cut off, then percent-decoded.
// If decoding yields a separator, a dot name, a control byte or a path that is not one plain name,
// the id is used instead. In the id, each byte outside the allowed set becomes "_": "../etc/pass
// wd" gives ".._etc_pass_wd", and the two UTF-8 bytes of Ä give "__". An empty id or ".." gives
// "installer".
TEST(InstallerRules, DownloadFileName) {
  struct Case {
    std::string url, id, name;
  };
  const std::vector<Case> cases{
      {"https://h/x/Setup.exe?t=1#frag", "p", "Setup.exe"},
      {"https://h/x/Setup.exe#a?b", "p", "Setup.exe"},
      {"https://h/x/", "glue-comp", "glue-comp"},
      {"https://h/x/My%20Setup.msi", "p", "My Setup.msi"},
      {"file:///tmp/a/Setup.x64.msi", "p", "Setup.x64.msi"},
      {"Setup.exe", "p", "Setup.exe"},
      // Not one plain name: the id made safe takes its place.
      {"C:\\Downloads\\Setup.exe", "p", "p"},
      {"https://h/x/..", "p", "p"},
      {"https://h/x/.", "p", "p"},
      {"https://h/x/%2e%2e", "p", "p"},
      {"https://h/x/a%2Fb.exe", "p", "p"},
      {"https://h/x/a%5Cb.exe", "p", "p"},
      {"https://h/x/a%00b.exe", "p", "p"},
      {"https://h/x/a%0Ab.exe", "p", "p"},
      {"https://h/x/a%7Fb.exe", "p", "p"},
      {"https://h/x/", "../etc/pass wd", ".._etc_pass_wd"},
      {"https://h/x/", "", "installer"},
      {"https://h/x/", "..", "installer"},
      {"https://h/x/", "Ärger", "__rger"},
      {"https://h/x/Ärger.exe", "p", "Ärger.exe"},
  };
  for (const Case& c : cases) EXPECT_EQ(download_file_name(c.url, c.id), c.name) << c.url << " / " << c.id;
}

// The last extension is replaced by ".part", and a name with no extension, or one that is only an
// extension, gets ".part" appended. A name already ending in ".part" gets a second one, so a
// partial name never equals its final name.
TEST(InstallerRules, PartialFileName) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Setup.exe", "Setup.part"}, {"Setup.x64.msi", "Setup.x64.part"}, {"Setup", "Setup.part"},
      {".msi", ".msi.part"},       {"glue-comp", "glue-comp.part"},    {"Setup.part", "Setup.part.part"},
      {"a.", "a.part"},
  };
  for (const auto& [name, partial] : cases) EXPECT_EQ(partial_file_name(name), partial) << name;
}

// take hands out the name, or the name with -2, -3 and so on before the extension. A new final
// name may not equal an earlier final or partial name, and its own partial may not equal an
// earlier final name. Two products may share a partial name, as Setup.exe and Setup.msi share
// Setup.part.
TEST(InstallerRules, DistinctNamesInOneCall) {
  FileNameBook book;
  EXPECT_EQ(book.take("Setup.exe"), "Setup.exe");
  EXPECT_EQ(book.take("Setup.exe"), "Setup-2.exe");
  EXPECT_EQ(book.take("Setup.exe"), "Setup-3.exe");
  EXPECT_EQ(book.take("Setup.msi"), "Setup.msi");  // its partial file Setup.part is no final name
  EXPECT_EQ(book.take("glue"), "glue");
  EXPECT_EQ(book.take("glue"), "glue-2");
  // A final name that is an earlier product's partial name, or the reverse.
  // Setup.part, Setup-2.part and Setup-3.part are partial names of the above.
  EXPECT_EQ(book.take("Setup.part"), "Setup-4.part");
  FileNameBook other;
  EXPECT_EQ(other.take("App.part"), "App.part");
  // App.exe would download into App.part, which is already a final name, so it is moved on to
  // App-2.exe (partial App-2.part).
  EXPECT_EQ(other.take("App.exe"), "App-2.exe");  // App.part is taken as a final name
}

TEST(InstallerRules, ProgressText) {
  struct Case {
    Progress progress;
    std::string text;
  };
  const std::vector<Case> cases{
      {{"glue", "download", 0, ""}, R"({"id":"glue","phase":"download","progress":0.0,"error":""})"},
      {{"glue", "done", 1, ""}, R"({"id":"glue","phase":"done","progress":1.0,"error":""})"},
      {{"glue", "install", -1, ""}, R"({"id":"glue","phase":"install","progress":-1.0,"error":""})"},
      {{"glue", "download", 0.4375, ""}, R"({"id":"glue","phase":"download","progress":0.4375,"error":""})"},
      {{"glue", "download", 0.1 + 0.2, ""},
       R"({"id":"glue","phase":"download","progress":0.30000000000000004,"error":""})"},
      {{"a\"b", "error", 0, "install_failed:exit -1"},
       R"({"id":"a\"b","phase":"error","progress":0.0,"error":"install_failed:exit -1"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(serialize_progress(c.progress), c.text);
}

// emit_progress sends a single "hub-progress" event whose payload is serialize_progress of its
// arguments, with phase::error as "error".
TEST(InstallerRules, EmitProgressSendsHubProgress) {
  test::FakeApp app;
  emit_progress(installer_app(app), "glue", phase::error, 0, "no_build");
  ASSERT_EQ(app.events.size(), 1u);
  EXPECT_EQ(app.events[0].first, "hub-progress");
  EXPECT_EQ(app.events[0].second, R"({"id":"glue","phase":"error","progress":0.0,"error":"no_build"})");
}

// Feeds each piece size to one ProgressThinner and keeps, in order, only the values it chooses to
// send.
std::vector<double> thinned(std::uint64_t total, const std::vector<std::uint64_t>& pieces) {
  ProgressThinner thinner(total);
  std::vector<double> sent;
  for (const std::uint64_t piece : pieces) {
    if (auto value = thinner.add(piece)) sent.push_back(*value);
  }
  return sent;
}

TEST(InstallerRules, ProgressThinning) {
  // The start value 0 counts as sent, and a step of exactly 0.01 is enough.
  EXPECT_EQ(thinned(1000, {5, 5, 5, 985}), (std::vector<double>{0.01, 1.0}));
  // Without a total every piece sends -1.
  EXPECT_EQ(thinned(0, {3, 4, 5}), (std::vector<double>{-1.0, -1.0, -1.0}));
  // With no pieces at all nothing is sent, which matches the empty-body download.
  EXPECT_TRUE(thinned(1000, {}).empty());
  // The rule in floating point, not a round count: of 100 equal pieces of 1 %
  // some fall a hair short of 0.01 above the last value sent.
  for (const std::uint64_t total : {100ull, 10000ull, 1000000ull}) {
    // Each of the three totals is split into 100 pieces of exactly one hundredth, so the pieces
    // always add up to the total.
    const std::vector<double> sent = thinned(total, std::vector<std::uint64_t>(100, total / 100));
    // Each sent value must be at least 0.01 above the one before, and the last must be exactly
    // 1.0, whatever the total.
    EXPECT_EQ(sent.size(), 84u) << total;
    for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_GE(sent[i] - sent[i - 1], 0.01);
    EXPECT_EQ(sent.back(), 1.0);
  }
  // Tiny pieces of a large body send at most a hundred events.
  EXPECT_LE(thinned(1 << 20, std::vector<std::uint64_t>(1 << 10, 1 << 10)).size(), 100u);
}

// Only a last extension of ".msi", in any case and after a non-empty stem, goes to msiexec with /i
// <path> /passive. Anything else, including .msix, ".msi" alone or a folder named a.msi, runs the
// file itself with the product's silent arguments. No launch sets flags or a working folder.
TEST(InstallerRules, InstallerLaunch) {
  catalog::Product product;
  product.win_silent_args = {"/S", "/D=C:\\Program Files\\Glue"};
  struct Case {
    std::string path;
    std::string program;
    std::vector<std::string> args;
  };
  const std::string dir = "/home/u/App Data/Downloads/";
  const std::vector<Case> cases{
      {dir + "Setup.MSI", "msiexec", {"/i", dir + "Setup.MSI", "/passive"}},
      {dir + "Setup.Msi", "msiexec", {"/i", dir + "Setup.Msi", "/passive"}},
      {dir + "Setup.msi", "msiexec", {"/i", dir + "Setup.msi", "/passive"}},
      {dir + "Setup.msi.exe", dir + "Setup.msi.exe", product.win_silent_args},
      {dir + "Setup", dir + "Setup", product.win_silent_args},
      {dir + ".msi", dir + ".msi", product.win_silent_args},
      {dir + "Setup.msix", dir + "Setup.msix", product.win_silent_args},
      {"/a.msi/Setup", "/a.msi/Setup", product.win_silent_args},
  };
  for (const Case& c : cases) {
    const LaunchRequest request = installer_launch(c.path, product);
    EXPECT_EQ(request.program, c.program) << c.path;
    EXPECT_EQ(request.args, c.args) << c.path;
    EXPECT_EQ(request.creation_flags, 0u);
    EXPECT_TRUE(request.working_dir.empty());
  }
  // A product without silent arguments runs its setup program with no arguments.
  EXPECT_TRUE(installer_launch("/d/Setup.exe", catalog::Product{}).args.empty());
}

// 1223 alone becomes "cancelled", and 0 is no error. Any other code becomes install_failed with
// the code read as a signed 32-bit value: 4294967295 gives -1, 2147483648 gives -2147483648, and
// 3221225477 - 4294967296 gives -1073741819.
TEST(InstallerRules, ExitCodes) {
  const std::vector<std::pair<std::int64_t, std::string>> cases{
      {1223, "cancelled"},
      {2, "install_failed:exit 2"},
      {1602, "install_failed:exit 1602"},
      {3010, "install_failed:exit 3010"},
      {137, "install_failed:exit 137"},  // killed by SIGKILL: 128 + 9
      {2147483648ll, "install_failed:exit -2147483648"},
      {3221225477ll, "install_failed:exit -1073741819"},
      {4294967295ll, "install_failed:exit -1"},
  };
  // value_or("success") turns an absent error into text that none of the expected strings equals,
  // so a wrong success fails the comparison.
  for (const auto& [code, text] : cases) EXPECT_EQ(installer_exit_error(code).value_or("success"), text) << code;
  EXPECT_FALSE(installer_exit_error(0).has_value());
}

// Each string is wrapped in single quotes. The ASCII apostrophe and U+2018 to U+201B are doubled,
// and everything else passes unchanged. A path carrying a quote and a command stays one literal,
// as the last two cases show.
TEST(InstallerRules, PowershellQuote) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"C:\\VST3\\Foo.vst3", "'C:\\VST3\\Foo.vst3'"},
      {"Drums'n'Bass", "'Drums''n''Bass'"},
      {"", "''"},
      // U+2018..U+201B end a single-quoted literal as "'" does: doubled too.
      {"a\u2018b", "'a\u2018\u2018b'"},
      {"a\u2019b", "'a\u2019\u2019b'"},
      {"a\u201Ab", "'a\u201A\u201Ab'"},
      {"a\u201Bb", "'a\u201B\u201Bb'"},
      // Double quotation marks and the rest pass unchanged.
      {"a\u201Cb\u201D\"$x`", "'a\u201Cb\u201D\"$x`'"},
      {"a\u2017\u201C", "'a\u2017\u201C'"},
      {"x'; Remove-Item C:\\ #", "'x''; Remove-Item C:\\ #'"},
      {"x\u2019; calc #", "'x\u2019\u2019; calc #'"},
  };
  // powershell_quote takes the whole list at once and returns one quoted string per input, in the
  // same order.
  std::vector<std::string> in, out;
  for (const auto& [path, quoted] : cases) {
    in.push_back(path);
    out.push_back(quoted);
  }
  EXPECT_EQ(powershell_quote(in), out);
}

// removal_script quotes the paths, joins them with commas into one Remove-Item -LiteralPath call,
// and adds -Recurse -Force. elevation_command runs the encoded script in an elevated, hidden
// PowerShell, waits for it, and exits with its exit code.
TEST(InstallerRules, RemovalScriptAndElevation) {
  EXPECT_EQ(removal_script({"C:\\Program Files\\Common Files\\VST3\\Foo.vst3",
                            "C:\\Program Files\\Common Files\\Avid\\Audio\\Plug-Ins\\Foo.aaxplugin"}),
            "Remove-Item -LiteralPath 'C:\\Program Files\\Common Files\\VST3\\Foo.vst3','C:\\Program Files\\Common "
            "Files\\Avid\\Audio\\Plug-Ins\\Foo.aaxplugin' -Recurse -Force");
  EXPECT_EQ(elevation_command("QQA="),
            "$p = Start-Process powershell -Verb RunAs -Wait -PassThru -WindowStyle Hidden -ArgumentList "
            "'-NoProfile','-EncodedCommand','QQA='; exit $p.ExitCode");
}

// The script is turned into UTF-16LE and then base64. "A" becomes the bytes 41 00, and those two
// bytes encode to three characters plus "=", which gives "QQA=". An empty script gives an empty
// string.
TEST(InstallerRules, EncodedCommand) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", ""},
      {"A", "QQA="},
      {"AB", "QQBCAA=="},
      {"ABC", "QQBCAEMA"},
      {"é", "6QA="},                  // U+00E9
      {"\u20AC", "rCA="},             // U+20AC: one unit
      {"\U0001F3B9", "PNi53w=="},     // U+1F3B9: the surrogate pair D83C DFB9
      {"\xFF", "/f8="},               // ill-formed UTF-8: U+FFFD
      {"Remove-Item", "UgBlAG0AbwB2AGUALQBJAHQAZQBtAA=="},
  };
  for (const auto& [script, encoded] : cases) EXPECT_EQ(encode_powershell_command(script), encoded) << script;
}

// Leading and trailing spaces, tabs and U+00A0 are trimmed. After an opening quote, the program
// runs to the next quote, or to the end if that quote is never closed, and the trimmed rest
// becomes the arguments. Text that does not start with a quote is the program as a whole, even
// "MsiExec.exe /X{1234}".
TEST(InstallerRules, SplitUninstallString) {
  const std::vector<std::pair<std::string, UninstallCommand>> cases{
      {"\"C:\\Program Files\\Foo\\unins000.exe\" /SILENT", {"C:\\Program Files\\Foo\\unins000.exe", "/SILENT"}},
      {"\"C:\\Foo\\uninstall.exe\"", {"C:\\Foo\\uninstall.exe", ""}},
      {"\"C:\\Foo\\uninstall.exe", {"C:\\Foo\\uninstall.exe", ""}},
      {"\"C:\\Foo\\u.exe\" \"/S x\"", {"C:\\Foo\\u.exe", "\"/S x\""}},
      {"\"C:\\Foo\\u.exe\"\"\"/S x\"", {"C:\\Foo\\u.exe", "/S x\""}},
      {"\"\"", {"", ""}},
      {"C:\\Program Files\\Foo\\uninstall.exe", {"C:\\Program Files\\Foo\\uninstall.exe", ""}},
      {"MsiExec.exe /X{1234}", {"MsiExec.exe /X{1234}", ""}},
      {"", {"", ""}},
      {" \u00A0\"C:\\u.exe\"  /S \t", {"C:\\u.exe", "/S"}},
  };
  for (const auto& [text, command] : cases) EXPECT_EQ(split_uninstall_string(text), command) << text;
}

// Whitespace outside quotes separates arguments, and quotes are removed. Backslashes are literal
// unless a quote follows them. Then 2n backslashes give n backslashes and the quote opens or
// closes, while 2n+1 give n backslashes and a literal quote. Inside quotes, "" gives one literal
// quote.
TEST(InstallerRules, SplitWindowsArguments) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"", {}},
      {"  ", {}},
      {"/S", {"/S"}},
      {"/S  /D=x\t/q", {"/S", "/D=x", "/q"}},
      {"\"/S x\"", {"/S x"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\"", {""}},
      {"a\\\\b", {"a\\\\b"}},
      {"a\\\"b", {"a\"b"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"/LOG=\"C:\\Program Files\\x.log\"", {"/LOG=C:\\Program Files\\x.log"}},
  };
  for (const auto& [text, args] : cases) EXPECT_EQ(split_windows_arguments(text), args) << text;
}

// The folder and the exe are joined with exactly one "/", and backslashes in the exe turn into
// "/". An absolute exe path is returned unchanged. An empty exe leaves the folder with a trailing
// "/".
TEST(InstallerRules, ProgramPathOfAnApplication) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases{
      {"/apps/Foo", "Foo.exe", "/apps/Foo/Foo.exe"},
      {"/apps/Foo/", "Foo.exe", "/apps/Foo/Foo.exe"},
      {"/apps/Foo", "bin\\Foo.exe", "/apps/Foo/bin/Foo.exe"},
      {"/apps/Foo", "bin/Foo.exe", "/apps/Foo/bin/Foo.exe"},
      {"/apps/Foo", "/opt/Foo.exe", "/opt/Foo.exe"},
      {"/apps/Foo", "", "/apps/Foo/"},
  };
  for (const auto& [folder, exe, path] : cases) EXPECT_EQ(join_program_path(folder, exe), path) << exe;
}

}  // namespace
}  // namespace ovlen::installer
