#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "catalog/location.hpp"
#include "platform/env.hpp"

namespace ovlen::catalog {
namespace {

struct LocationCase {
  std::string location;
  std::optional<std::string> path;  // none: remote
};

TEST(LocalSourcePath, TellsLocalFromRemoteAndDecodesFileUrls) {
  const std::string kRemote = "https://example.invalid/plugins/catalog.json";
  // Decoding a file URL cuts at whichever of ? or # comes first and decodes valid %XX pairs. It
  // keeps malformed escapes such as %2, %zz or a trailing % as written, and leaves + alone. Bytes
  // that do not form UTF-8 become the replacement character. The host part is not removed, so
  // localhost stays in the path.
  const LocationCase cases[] = {
      {"file:///C:/Plugins/catalog.json", "/C:/Plugins/catalog.json"},
      {"file://C:/My%20Plugins/catalog.json?v=2#top", "C:/My Plugins/catalog.json"},
      {"file://C:/a%2", "C:/a%2"},
      {"file://C:/a%zz%41", "C:/a%zzA"},
      {"file://C:/100%", "C:/100%"},
      {"file://C:/a+b%2Bc", "C:/a+b+c"},
      {"file://C:/%C3%A9.json", "C:/\xC3\xA9.json"},
      {"file://C:/%FF.json", "C:/\xEF\xBF\xBD.json"},
      {"file://C:/a%3Fb?c", "C:/a?b"},
      {"file://C:/a%23b#c?d", "C:/a#b"},
      {"file://localhost/C:/x", "localhost/C:/x"},
      {"file://", ""},
      {"file://?only-a-query", ""},
      {"http://", std::nullopt},
      {kRemote, std::nullopt},
      {"http://127.0.0.1:8080/feed.json", std::nullopt},
      {"HTTPS://example.invalid/plugins/catalog.json", "HTTPS://example.invalid/plugins/catalog.json"},
      {"FILE:///x%20y", "FILE:///x%20y"},
      {"https:/x", "https:/x"},
      {"https:", "https:"},
      {"ftp://host/file", "ftp://host/file"},
      {" https://example.invalid/", " https://example.invalid/"},
      {"C:\\Data\\catalog.json", "C:\\Data\\catalog.json"},
      {"feeds/glue.json", "feeds/glue.json"},
      {"", ""},
  };
  for (const LocationCase& c : cases) {
    EXPECT_EQ(local_source_path(c.location), c.path) << c.location;
  }
}

TEST(ResolveUrl, JoinsRelativeReferencesToTheBase) {
  const std::string b1 = "https://example.invalid/plugins/";
  const std::string b2 = "https://example.invalid/plugins";
  struct Case {
    std::string base, reference, expected;
  } const cases[] = {
      {b1, "feeds/reverb.json", b1 + "feeds/reverb.json"},
      {b2, "feeds/reverb.json", b1 + "feeds/reverb.json"},
      {"", "catalog.json", std::string(DEFAULT_BASE_URL) + "catalog.json"},
      {b1, "", ""},
      {"", "", ""},
      {b1, "https://other.invalid/x.json", "https://other.invalid/x.json"},
      {b1, "file:///tmp/feed.json", "file:///tmp/feed.json"},
      {b1, "feed.json?from=https://other.invalid/", "feed.json?from=https://other.invalid/"},
      {b1, "/feed.json", b1 + "/feed.json"},
      {b1, "../feed.json", b1 + "../feed.json"},
      {"C:\\Feeds", "feed.json", "C:\\Feeds/feed.json"},
      {"file:///srv/plugins", "feed.json", "file:///srv/plugins/feed.json"},
      {"https://example.invalid/plugins/?v=1", "feed.json", "https://example.invalid/plugins/?v=1/feed.json"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_url(c.base, c.reference), c.expected) << c.base << " + " << c.reference;
  }
}

// The trailing slash matters because the empty-base case above appends catalog.json to
// DEFAULT_BASE_URL with no separator added.
TEST(DefaultBaseUrl, IsTheMakersPluginPath) {
  EXPECT_TRUE(DEFAULT_BASE_URL.starts_with("https://"));
  EXPECT_TRUE(DEFAULT_BASE_URL.ends_with("/plugins/"));
}

}  // namespace
}  // namespace ovlen::catalog
