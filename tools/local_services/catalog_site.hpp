// The catalog site: the catalog document, each product's release feed, the
// set-up programs under download/ and small manual pages, all under one base
// address ("http://127.0.0.1:<port>/plugins/").
//
// The set-up programs are POSIX sh scripts that print nothing. A plug-in's
// puts "<bundle>.vst3/Contents/Info.plist" with the feed's version into
// "$CommonProgramFiles/VST3". An application's puts the application into
// "$LOCALAPPDATA/Programs/<app_name>/" with an uninstaller, and registers it
// as one file in "$OVLEN_LOCAL_REGISTRY" (see registry_entry.hpp), which the
// "reg" stand-in reads.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "local_services/site.hpp"

namespace ovlen::local {

// One product's release as its feed states it.
struct SiteRelease {
  std::string product_id;
  std::string version;
  std::string notes;      // Vietnamese paragraph, blank line, English paragraph
  std::string installer;  // file name under download/
};

class CatalogSite {
 public:
  explicit CatalogSite(std::string base_url);

  // GET <base>catalog.json, <base>updates/<id>.json, <base>download/<file>,
  // <base>manual/<id>/ and <base>manual/<id>/en.html; none for anything else.
  std::optional<SiteReply> handle(const SiteRequest& request) const;

  const std::string& base_url() const { return base_url_; }
  // The catalog document as served.
  const std::string& catalog_text() const { return catalog_; }
  // Every release served, one per product that has a feed.
  const std::vector<SiteRelease>& releases() const { return releases_; }

 private:
  std::string base_url_;
  std::string base_path_;  // the path part of base_url, "/plugins/"
  std::string catalog_;
  std::vector<SiteRelease> releases_;
  std::map<std::string, SiteReply, std::less<>> files_;  // by path under the base, decoded
  std::set<std::string, std::less<>> unreleased_feeds_;  // answered with 404
};

// The compiled-in catalog's document with every "@OVLEN_DEFAULT_BASE_URL@"
// left in place, as the source tree holds it.
std::string_view source_catalog_text();

}  // namespace ovlen::local
