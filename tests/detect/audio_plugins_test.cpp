/*
 * Tests plugin bundle detection. plugin_roots builds folder rows from environment variables,
 * read_bundle_version and plist_bundle_version take a version from Info.plist or moduleinfo.json,
 * probe_bundle looks up one bundle name in one row, and detect_plugin_locations probes every row
 * in order. Each test builds a real folder tree with PluginFolders, whose env() points the
 * variables at that tree, so the code reads real files, links and FIFOs. The cases fix which
 * version source wins, how damaged or odd files are passed over, which names are refused, and the
 * exact JSON for a location.
 */
#include "detect/audio_plugins.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/bundles.hpp"
#include "platform/json.hpp"

namespace ovlen::detect {
namespace {

using test::make_plist;
using test::PlistEncoding;
using test::plist_with;
using test::PluginFolders;

// Owned copies of a root's fields, so that whole row lists compare with the defaulted ==.
struct RootRow {
  std::string path;
  std::string format;
  std::string extension;
  bool operator==(const RootRow&) const = default;
};

std::vector<RootRow> rows(const std::vector<PluginRoot>& roots) {
  std::vector<RootRow> out;
  for (const PluginRoot& r : roots) out.push_back({r.path, std::string(r.format), std::string(r.extension)});
  return out;
}

TEST(PluginRoots, FollowTheEnvironment) {
  struct Case {
    MapEnv env;
    std::vector<RootRow> expected;
  } cases[] = {
      {MapEnv{},
       {{"C:/Program Files/Common Files/VST3", "VST3", "vst3"},
        {"C:/Program Files/Common Files/Avid/Audio/Plug-Ins", "AAX", "aaxplugin"}}},
      // Set but empty: relative folders, not the default.
      {MapEnv{{"CommonProgramFiles", ""}}, {{"VST3", "VST3", "vst3"}, {"Avid/Audio/Plug-Ins", "AAX", "aaxplugin"}}},
      {MapEnv{{"CommonProgramFiles", "/c/common/"}, {"LOCALAPPDATA", "/home/u/local"}},
       {{"/c/common/VST3", "VST3", "vst3"},
        {"/c/common/Avid/Audio/Plug-Ins", "AAX", "aaxplugin"},
        {"/home/u/local/Programs/Common/VST3", "VST3", "vst3"}}},
      {MapEnv{{"LOCALAPPDATA", ""}},
       {{"C:/Program Files/Common Files/VST3", "VST3", "vst3"},
        {"C:/Program Files/Common Files/Avid/Audio/Plug-Ins", "AAX", "aaxplugin"},
        {"Programs/Common/VST3", "VST3", "vst3"}}},
  };
  // Each case shows the rules. VST3 and AAX rows sit under CommonProgramFiles, which defaults to
  // "C:/Program Files/Common Files" only when the variable is unset. A per-user VST3 row under
  // LOCALAPPDATA/Programs/Common exists only when that variable is set. A trailing slash on a
  // value is not doubled.
  for (const Case& c : cases) EXPECT_EQ(rows(plugin_roots(c.env)), c.expected);
}

TEST(BundleVersion, FromInfoPlistOrModuleInfo) {
  struct Case {
    std::string label;
    std::optional<std::string> info_plist;
    std::optional<std::string> resources_module_info;
    std::optional<std::string> contents_module_info;
    std::string expected;
  };
  // The case below cuts this binary plist 12 bytes short. The reader must then pass over the
  // damaged Info.plist and fall through to Contents/moduleinfo.json.
  const std::string truncated_binary = plist_with({{"CFBundleShortVersionString", "9.9.9"}}, PlistEncoding::binary);
  const std::string truncated_xml = plist_with({{"CFBundleShortVersionString", "9.9.9"}});
  // moduleinfo.json is read by a text scan, not a JSON parse. The scan finds the first quoted
  // Version key followed by a colon and takes the next quoted text. So an unquoted value yields
  // "Name", a nested key wins, an escaped quote cuts the value at the backslash, and an empty
  // value stops the search.
  const std::string module_info = R"({"Name": "X", "Version" : "2.1.0"})";
  // The cases show this order: a non-empty string CFBundleShortVersionString, then a string
  // CFBundleVersion, then Contents/Resources/moduleinfo.json, then Contents/moduleinfo.json.
  // Values that are not strings, and plists that fail to parse or are not dictionaries, are passed
  // over.
  const Case cases[] = {
      {"xml short version", plist_with({{"CFBundleShortVersionString", "1.4.2"}, {"CFBundleVersion", "142"}}),
       std::nullopt, std::nullopt, "1.4.2"},
      {"binary short version",
       plist_with({{"CFBundleShortVersionString", "1.4.3"}, {"CFBundleVersion", "143"}}, PlistEncoding::binary),
       std::nullopt, std::nullopt, "1.4.3"},
      {"empty short version, bundle version", plist_with({{"CFBundleShortVersionString", ""}, {"CFBundleVersion", "1.4.2"}}),
       std::nullopt, std::nullopt, "1.4.2"},
      {"integer short version",
       make_plist([](plist_t d) {
         // An integer short version is not a string, so the string CFBundleVersion is used
         // instead.
         plist_dict_set_item(d, "CFBundleShortVersionString", plist_new_uint(5));
         plist_dict_set_item(d, "CFBundleVersion", plist_new_string("5.0.1"));
       }),
       std::nullopt, std::nullopt, "5.0.1"},
      {"binary: boolean and data values passed over",
       make_plist(
           [](plist_t d) {
             plist_dict_set_item(d, "CFBundleShortVersionString", plist_new_bool(1));
             // Neither a boolean nor data counts as a version, so the Resources moduleinfo.json
             // answers.
             plist_dict_set_item(d, "CFBundleVersion", plist_new_data("1.0", 3));
           },
           PlistEncoding::binary),
       module_info, std::nullopt, "2.1.0"},
      {"nested dictionary value passed over",
       make_plist([](plist_t d) {
         plist_t inner = plist_new_dict();
         plist_dict_set_item(inner, "CFBundleVersion", plist_new_string("7"));
         // Only top-level keys count. The CFBundleVersion inside this dictionary is not read, and
         // with no moduleinfo the result is empty.
         plist_dict_set_item(d, "CFBundleShortVersionString", inner);
       }),
       std::nullopt, std::nullopt, ""},
      {"version kept untrimmed", plist_with({{"CFBundleShortVersionString", " 1.0 beta "}}), std::nullopt,
       std::nullopt, " 1.0 beta "},
      {"keys differ in case", plist_with({{"cfbundleshortversionstring", "1.0"}, {"CFBUNDLEVERSION", "2.0"}}),
       std::nullopt, std::nullopt, ""},
      {"plist version wins over module info", plist_with({{"CFBundleVersion", "3.0"}}), module_info, module_info,
       "3.0"},
      {"no version keys: module info", plist_with({{"CFBundleName", "X"}}), module_info, std::nullopt, "2.1.0"},
      {"top-level array: module info",
       "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>1.0</string></array></plist>", module_info,
       std::nullopt, "2.1.0"},
      {"top-level string", "<?xml version=\"1.0\"?><plist version=\"1.0\"><string>1.0</string></plist>",
       std::nullopt, std::nullopt, ""},
      {"truncated binary plist", truncated_binary.substr(0, truncated_binary.size() - 12), std::nullopt,
       R"({"Version": "4.0"})", "4.0"},
      {"truncated xml plist", truncated_xml.substr(0, truncated_xml.size() / 2), std::nullopt, std::nullopt, ""},
      {"binary garbage", std::string("bplist00\xff\xff\x00\x01garbage\xd0\x00\x00\x00\x00\x00\x00\x00\x08", 28),
       std::nullopt, std::nullopt, ""},
      {"text garbage", "not a property list", module_info, std::nullopt, "2.1.0"},
      {"empty plist file", "", std::nullopt, std::nullopt, ""},
      {"module info without plist", std::nullopt, module_info, std::nullopt, "2.1.0"},
      {"module info in Contents", std::nullopt, std::nullopt, R"({"Version":"2.2"})", "2.2"},
      {"unquoted value: next quoted text", std::nullopt, R"({"Version": 3, "Name": "Glue"})", std::nullopt, "Name"},
      {"nested key decides", std::nullopt, R"({"Info": {"Version": "1.0"}, "Version": "2.0"})", std::nullopt, "1.0"},
      {"lowercase key does not match", std::nullopt, R"({"version": "1.0"})", R"({"Version": "1.1"})", "1.1"},
      {"empty value ends the search", std::nullopt, R"({"Version": ""})", R"({"Version": "5.0"})", ""},
      {"escape not decoded", std::nullopt, R"({"Version": "1.0\"beta"})", std::nullopt, "1.0\\"},
      {"key without colon", std::nullopt, R"({"Version" "1.0"})", R"({"Version": "6.0"})", "6.0"},
      {"no closing quote", std::nullopt, R"({"Version": "1.0)", std::nullopt, ""},
      {"not UTF-8 is passed over", std::nullopt, "{\"Version\": \"1.0\xff\"}", R"({"Version": "6.1"})", "6.1"},
      {"module info holds JSON it cannot parse", std::nullopt, R"(garbage "Version": "7.0" trailing)", std::nullopt,
       "7.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PluginFolders folders;
    // A fresh folder tree for each case, so files from one case never reach the next.
    const std::string bundle = folders.folder_bundle(folders.vst3(), "Glue.vst3");
    if (c.info_plist) PluginFolders::write(bundle + "/Contents/Info.plist", *c.info_plist);
    if (c.resources_module_info) PluginFolders::write(bundle + "/Contents/Resources/moduleinfo.json", *c.resources_module_info);
    if (c.contents_module_info) PluginFolders::write(bundle + "/Contents/moduleinfo.json", *c.contents_module_info);
    EXPECT_EQ(read_bundle_version(bundle), c.expected);
    // Row 0 is the VST3 row under CommonProgramFiles. probe_bundle must report the same version as
    // the direct read.
    const auto found = probe_bundle("Glue", plugin_roots(folders.env())[0]);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->version, c.expected);
  }
}

TEST(BundleVersion, UnreadableVersionFilesCountAsAbsent) {
  PluginFolders folders;
  const std::string bundle = folders.folder_bundle(folders.vst3(), "Glue.vst3");
  // A folder and a FIFO where files are expected: passed over without blocking.
  PluginFolders::mkdirs(bundle + "/Contents/Info.plist");
  PluginFolders::mkdirs(bundle + "/Contents/Resources");
  // A reader that opened this FIFO would block waiting for a writer, so the code has to skip it
  // rather than read it.
  ASSERT_EQ(::mkfifo((bundle + "/Contents/Resources/moduleinfo.json").c_str(), 0600), 0);
  PluginFolders::write(bundle + "/Contents/moduleinfo.json", R"({"Version": "8.0"})");
  // Both the folder named Info.plist and the FIFO are passed over, so the Contents moduleinfo.json
  // answers.
  EXPECT_EQ(read_bundle_version(bundle), "8.0");
}

// Damaged property lists of both encodings: every truncation and a flip of
// every byte either give a version or none, never a crash (run under ASan too).
TEST(BundleVersion, DamagedPlistsAreSafe) {
  // Besides the version string, the dictionary holds an array with a real and a date. Truncations
  // and flips therefore also land inside value types other than strings.
  const auto fill = [](plist_t d) {
    plist_dict_set_item(d, "CFBundleShortVersionString", plist_new_string("1.2.3"));
    plist_t list = plist_new_array();
    plist_array_append_item(list, plist_new_real(1.5));
    plist_array_append_item(list, plist_new_date(100, 0));
    plist_dict_set_item(d, "Other", list);
  };
  PluginFolders folders;
  const std::string bundle = folders.folder_bundle(folders.vst3(), "Glue.vst3");
  const std::string info = bundle + "/Contents/Info.plist";
  for (PlistEncoding encoding : {PlistEncoding::binary, PlistEncoding::xml}) {
    const std::string whole = make_plist(fill, encoding);
    PluginFolders::write(info, whole);
    // The undamaged file must read correctly first, so that the checks below test damage and not a
    // bad fixture.
    ASSERT_EQ(read_bundle_version(bundle), "1.2.3");
    // Every byte of the compact binary form; every fifth of the longer XML text.
    const std::size_t step = encoding == PlistEncoding::binary ? 1 : 5;
    for (std::size_t n = 0; n < whole.size(); n += step) {
      // A prefix of n bytes, where n = 0 gives an empty file. A cut XML file may still hold the
      // whole version, so either result is accepted.
      PluginFolders::write(info, whole.substr(0, n));
      const std::string version = read_bundle_version(bundle);
      EXPECT_TRUE(version.empty() || version == "1.2.3") << n;
      std::string flipped = whole;
      // One byte of a whole copy is flipped at a time. For flipped files only the absence of a
      // crash is checked.
      flipped[n] = static_cast<char>(flipped[n] ^ 0xA5);
      PluginFolders::write(info, flipped);
      (void)read_bundle_version(bundle);
    }
  }
}

TEST(BundleVersion, BinaryStringHoldingNulEndsThere) {
  // {"CFBundleShortVersionString": "1.2\0β"} in the binary form: the value is
  // a UTF-16 string with U+0000 inside (found by fuzz/plist.cpp).
  const std::string plist(
      "bplist00\xd1\x01\x02_\x10\x1a"
      "CFBundleShortVersionString"
      "e\x00\x31\x00\x2e\x00\x32\x00\x00\x03\xb2\x08\x0b\x28\x00\x00\x00\x00\x00\x00\x01\x01"
      "\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x33",
      86);
  // The length 86 keeps the embedded zero bytes, where a C-string constructor would stop at the
  // first one. The version ends at the inner U+0000.
  EXPECT_EQ(plist_bundle_version(plist), "1.2");
}

TEST(ProbeBundle, FilesFoldersAndLinks) {
  PluginFolders folders;
  const std::string plist = plist_with({{"CFBundleShortVersionString", "1.0.0"}});
  // A plain file counts, with no version.
  PluginFolders::write(folders.vst3() + "/File.vst3", "binary");
  // A link to a bundle elsewhere is followed.
  const std::string elsewhere = folders.folder_bundle(folders.dir().path(), "Real.vst3", plist);
  ASSERT_EQ(::symlink(elsewhere.c_str(), (folders.vst3() + "/Linked.vst3").c_str()), 0);
  // A broken link is no bundle.
  ASSERT_EQ(::symlink("/no/such/target", (folders.vst3() + "/Broken.vst3").c_str()), 0);
  // The extension belongs to the row: an AAX bundle is not found in the VST3 row.
  folders.folder_bundle(folders.vst3(), "Other.aaxplugin", plist);

  // Row 0 is the VST3 row under CommonProgramFiles.
  const PluginRoot vst3 = plugin_roots(folders.env())[0];
  struct Case {
    std::string bundle;
    std::optional<Location> expected;
  } cases[] = {
      {"File", Location{"VST3", folders.vst3() + "/File.vst3", ""}},
      {"Linked", Location{"VST3", folders.vst3() + "/Linked.vst3", "1.0.0"}},
      {"Broken", std::nullopt},
      {"Other", std::nullopt},
      {"Missing", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundle);
    // probe_bundle appends the row's extension itself, so the names carry no ".vst3". A linked
    // bundle is reported under the link's own path, and a plain file gives an empty version.
    EXPECT_EQ(probe_bundle(c.bundle, vst3), c.expected);
  }
}

TEST(ProbeBundle, NamesThatAreNotPlainFindNothing) {
  PluginFolders folders;
  // Bundles that a name with a path step would reach from the VST3 folder.
  PluginFolders::write(folders.common() + "/Escape.vst3", "x");
  PluginFolders::write(folders.vst3() + "/sub/Inner.vst3", "x");
  PluginFolders::write(folders.vst3() + "/C:Drive.vst3", "x");
  PluginFolders::write(folders.vst3() + "/back\\slash.vst3", "x");
  PluginFolders::write(folders.vst3() + "/..vst3", "x");
  PluginFolders::write(folders.vst3() + "/....vst3", "x");
  const PluginRoot vst3 = plugin_roots(folders.env())[0];
  // Each name holds a path step, a drive colon, a backslash or a leading slash, or is empty. All
  // three functions refuse it even where a matching file exists on disk.
  for (const std::string name : {"../Escape", "sub/Inner", "C:Drive", "back\\slash", "/abs", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(is_plain_bundle_name(name));
    EXPECT_FALSE(probe_bundle(name, vst3));
    EXPECT_TRUE(detect_plugin_locations(name, folders.env()).empty());
  }
  // The length 6 keeps an embedded NUL inside the name, and such a name must also be refused.
  EXPECT_FALSE(probe_bundle(std::string("Glue\0x", 6), vst3));
  EXPECT_TRUE(is_plain_bundle_name("Ovlen Glue"));
  // A name made only of dots is still plain, though "...", like ".." below, maps to a file inside
  // the folder.
  EXPECT_TRUE(is_plain_bundle_name("..."));
}

TEST(ProbeBundle, DotNamesAreUsedAsGivenSinceTheSuffixIsAdded) {
  PluginFolders folders;
  // "." and ".." become "..vst3" and "...vst3": names inside the folder.
  PluginFolders::write(folders.vst3() + "/..vst3", "x");
  PluginFolders::write(folders.vst3() + "/...vst3", "x");
  const PluginRoot vst3 = plugin_roots(folders.env())[0];
  EXPECT_TRUE(is_plain_bundle_name("."));
  EXPECT_TRUE(is_plain_bundle_name(".."));
  EXPECT_EQ(probe_bundle(".", vst3), (Location{"VST3", folders.vst3() + "/..vst3", ""}));
  EXPECT_EQ(probe_bundle("..", vst3), (Location{"VST3", folders.vst3() + "/...vst3", ""}));
  // Only the VST3 row holds "...vst3", so exactly one location is found.
  EXPECT_EQ(detect_plugin_locations("..", folders.env()),
            (std::vector<Location>{Location{"VST3", folders.vst3() + "/...vst3", ""}}));
}

TEST(DetectPluginLocations, RowOrder) {
  PluginFolders folders;
  const auto plist = [](const char* v) { return plist_with({{"CFBundleShortVersionString", v}}); };
  folders.folder_bundle(folders.vst3(), "Glue.vst3", plist("1.0"));
  folders.folder_bundle(folders.aax(), "Glue.aaxplugin", plist("1.1"));
  folders.folder_bundle(folders.user_vst3(), "Glue.vst3", plist("1.2"));
  folders.folder_bundle(folders.aax(), "Vocal.aaxplugin", plist("2.0"));

  const std::vector<Location> all = {
      {"VST3", folders.vst3() + "/Glue.vst3", "1.0"},
      {"AAX", folders.aax() + "/Glue.aaxplugin", "1.1"},
      {"VST3", folders.user_vst3() + "/Glue.vst3", "1.2"},
  };
  // Locations follow the row order VST3, AAX, per-user VST3, each with its own version. Nothing is
  // merged across rows.
  EXPECT_EQ(detect_plugin_locations("Glue", folders.env()), all);
  EXPECT_EQ(detect_plugin_locations("Vocal", folders.env()),
            (std::vector<Location>{{"AAX", folders.aax() + "/Vocal.aaxplugin", "2.0"}}));
  EXPECT_TRUE(detect_plugin_locations("Meter", folders.env()).empty());
  // Without LOCALAPPDATA the per-user row is gone.
  MapEnv no_local = folders.env();
  // Unsetting LOCALAPPDATA removes the per-user row. Setting it empty would instead give a
  // relative row.
  no_local.unset("LOCALAPPDATA");
  EXPECT_EQ(detect_plugin_locations("Glue", no_local), (std::vector<Location>{all[0], all[1]}));
}

TEST(DetectPluginLocations, TwoRowsNamingOneFolderGiveTwoLocations) {
  PluginFolders folders;
  folders.folder_bundle(folders.user_vst3(), "Glue.vst3");
  // CommonProgramFiles points at LOCALAPPDATA/Programs/Common, so the common VST3 row and the
  // per-user row name the same folder. The one bundle is reported once per row, with no
  // deduplication.
  const MapEnv env{{"CommonProgramFiles", folders.local() + "/Programs/Common"}, {"LOCALAPPDATA", folders.local()}};
  const std::vector<Location> found = detect_plugin_locations("Glue", env);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], found[1]);
}

TEST(DetectPluginLocations, NonUtf8FolderIsReportedLossily) {
  PluginFolders folders;
  // A lone \xe9 byte is not valid UTF-8.
  const std::string odd = folders.dir().path() + "/caf\xe9";
  folders.folder_bundle(odd + "/VST3", "Glue.vst3", plist_with({{"CFBundleVersion", "1.5"}}));
  // Only CommonProgramFiles is set, so just the two common rows exist and only the VST3 copy is
  // found.
  const std::vector<Location> found = detect_plugin_locations("Glue", MapEnv{{"CommonProgramFiles", odd}});
  ASSERT_EQ(found.size(), 1u);
  // The bad byte becomes the replacement character U+FFFD in the reported path, while the bundle
  // itself is still found and its version read.
  EXPECT_EQ(found[0].path, folders.dir().path() + "/caf\xef\xbf\xbd/VST3/Glue.vst3");
  EXPECT_EQ(found[0].version, "1.5");
}

TEST(SerializeLocation, ExactText) {
  // Keys come out in the order format, path, version, and quotes inside the path are escaped.
  EXPECT_EQ(dump_json(serialize_location({"VST3", "/c/VST3/A \"b\".vst3", "1.0"})),
            R"({"format":"VST3","path":"/c/VST3/A \"b\".vst3","version":"1.0"})");
  // Invalid UTF-8 from a plist string never makes the writer throw.
  EXPECT_EQ(dump_json(serialize_location({"AAX", "", "1.\xff"})),
            "{\"format\":\"AAX\",\"path\":\"\",\"version\":\"1.\xef\xbf\xbd\"}");
}

}  // namespace
}  // namespace ovlen::detect
