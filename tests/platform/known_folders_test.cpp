// The known folders: the Windows variables as set, the hub's data folder and
// the desktop's own folders; and the one path join.
#include "platform/known_folders.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/paths.hpp"

namespace ovlen {
namespace {

TEST(KnownFolders, WindowsVariablesAsSetUnsetStaysUnset) {
  // A variable that is set but empty comes back as the empty string rather than being replaced; an
  // unset one gives nullopt.
  const MapEnv env{{"APPDATA", "/r"}, {"LOCALAPPDATA", ""}, {"USERPROFILE", "/u"}};
  EXPECT_EQ(appdata_folder(env), "/r");
  EXPECT_EQ(local_appdata_folder(env), "");
  EXPECT_EQ(user_profile_folder(env), "/u");
  EXPECT_EQ(common_program_files_folder(env), std::nullopt);
  EXPECT_EQ(common_program_files_folder(MapEnv{{"CommonProgramFiles", "/c"}}), "/c");
}

TEST(KnownFolders, XdgVariablesThenHome) {
  // An XDG variable counts only when it is non-empty and absolute; otherwise HOME plus the usual
  // suffix is used, and a trailing slash on HOME is not doubled. With no usable HOME the result is
  // empty.
  EXPECT_EQ(*roaming_data_dir(MapEnv{{"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}}), "/c");
  EXPECT_EQ(*roaming_data_dir(MapEnv{{"HOME", "/h"}}), "/h/.config");
  EXPECT_EQ(*roaming_data_dir(MapEnv{{"XDG_CONFIG_HOME", ""}, {"HOME", "/h/"}}), "/h/.config");
  EXPECT_EQ(*roaming_data_dir(MapEnv{{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/h"}}), "/h/.config");
  EXPECT_EQ(*local_data_dir(MapEnv{{"XDG_DATA_HOME", "/d"}}), "/d");
  EXPECT_EQ(*local_data_dir(MapEnv{{"HOME", "/h"}}), "/h/.local/share");
  EXPECT_FALSE(local_data_dir(MapEnv{}));
  EXPECT_FALSE(roaming_data_dir(MapEnv{{"HOME", ""}}));
  EXPECT_EQ(join_path("/a/", "b"), "/a/b");
}

TEST(DataDir, AppendsTheMakerAndHubFoldersToAppData) {
  // data_dir reads APPDATA only, never LOCALAPPDATA, and appends the two folders joined with "/".
  // A trailing separator of either kind is not doubled. An empty APPDATA gives a relative path and
  // an unset one gives nullopt.
  struct Case {
    std::optional<std::string> appdata;
    std::optional<std::string> expected;
  } const cases[] = {
      {"/home/u/.config", "/home/u/.config/DuvazorErazo/Hub"},
      {"/home/u/.config/", "/home/u/.config/DuvazorErazo/Hub"},
      {"C:\\Users\\u\\AppData\\Roaming", "C:\\Users\\u\\AppData\\Roaming/DuvazorErazo/Hub"},
      {"C:\\Users\\u\\AppData\\Roaming\\", "C:\\Users\\u\\AppData\\Roaming\\DuvazorErazo/Hub"},
      {"", "DuvazorErazo/Hub"},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    MapEnv env;
    if (c.appdata) env.set("APPDATA", *c.appdata);
    env.set("LOCALAPPDATA", "/elsewhere");
    EXPECT_EQ(data_dir(env), c.expected) << c.appdata.value_or("(unset)");
  }
}

TEST(JoinPath, OneSeparatorBetween) {
  // A trailing "/" is not doubled and an empty base gives the name alone, but a trailing backslash
  // is not taken as a separator.
  EXPECT_EQ(join_path("/a", "b"), "/a/b");
  EXPECT_EQ(join_path("", "b"), "b");
  EXPECT_EQ(join_path("/", "b"), "/b");
  EXPECT_EQ(join_path("/a", "b/c"), "/a/b/c");
  EXPECT_EQ(join_path("a\\", "b"), "a\\/b");
}

}  // namespace
}  // namespace ovlen
