// The catalog's records: bilingual texts, products, the catalog document and a
// product's latest release.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace ovlen::catalog {

// One text in both languages; an empty member means "not given in that language".
struct Text {
  std::string vi;
  std::string en;
  bool operator==(const Text&) const = default;
};

// A list of texts (a feature list) in both languages.
struct TextList {
  std::vector<std::string> vi;
  std::vector<std::string> en;
  bool operator==(const TextList&) const = default;
};

// One catalog entry. Member order is the order of the array form and of writing.
struct Product {
  std::string id;
  std::string name;
  std::string kind;  // "plugin" or "app" for listed products
  std::string icon;
  std::string color;
  Text category;
  Text tagline;
  Text description;
  std::vector<std::string> formats;
  bool soon = false;
  bool aax_shipped = false;
  TextList features;
  std::string bundle;
  std::string app_name;
  std::string win_exe;
  std::vector<std::string> win_silent_args;
  std::string feed;
  std::string feed_kind;
  std::unordered_map<std::string, std::string> downloads;
  std::vector<std::string> pkg_ids;
  Text manual;
  bool hidden = false;

  bool operator==(const Product&) const = default;
};

inline constexpr int kProductFieldCount = 22;

struct Catalog {
  std::string base_url;
  std::vector<Product> products;
};

// A product's latest release as its feed states it.
struct Latest {
  std::string version;  // never empty
  std::string notes;
  std::string url;  // the Windows download location, resolved; may be empty
  bool operator==(const Latest&) const = default;
};

}  // namespace ovlen::catalog
