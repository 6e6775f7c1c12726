/*
 * Builds the whole catalog site once, in the constructor, from the compiled-in catalog text plus
 * three extra products and a fixed table of releases. Each product's manual links get the real
 * base address. Each product yields manual pages, and a product with a release yields a feed and
 * an installer script, all stored by path in files_. Products with a feed but no release go into
 * unreleased_feeds_. After construction nothing changes: handle only looks paths up, answers 404
 * for known-but-missing paths, and passes on anything else.
 */
#include "local_services/catalog_site.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "local_services/bundled_catalog_source.hpp"
#include "local_services/registry_entry.hpp"
#include "platform/percent.hpp"

namespace ovlen::local {
namespace {

using Json = nlohmann::ordered_json;

// Replaced with base_url_ only inside the manual links of each product; source_catalog_text()
// still returns it untouched.
constexpr std::string_view kPlaceholder = "@OVLEN_DEFAULT_BASE_URL@";

// Products offered besides the compiled-in five: a released plug-in, a
// plug-in behind the preview gate (announced, yet with a release that the
// preview flag file unlocks) and a released application.
constexpr std::string_view kExtraProducts = R"json([
  {
    "id": "ovlen-air",
    "name": "Ovlen Air",
    "kind": "plugin",
    "icon": "eq",
    "color": "#5BB5D9",
    "category": {"vi": "EQ dải cao", "en": "High-shelf EQ"},
    "tagline": {"vi": "Thêm độ sáng và không khí cho mọi nguồn âm.", "en": "Adds brightness and air to any source."},
    "description": {
      "vi": "Ovlen Air là bộ EQ dải cao mềm mại, nâng phần trên của phổ tần mà không làm âm thanh chói gắt. Núm Tần số chọn điểm bắt đầu, núm Độ sáng quyết định lượng không khí được thêm vào.",
      "en": "Ovlen Air is a gentle high-shelf EQ that lifts the top of the spectrum without making it harsh. The Frequency knob picks where it starts, the Brightness knob how much air it adds."
    },
    "formats": ["VST3"],
    "bundle": "Ovlen Air",
    "feed": "updates/ovlen-air.json",
    "feed_kind": "plugin",
    "pkg_ids": ["com.quenmar.ovlen-air.vst3"],
    "manual": {"vi": "@OVLEN_DEFAULT_BASE_URL@manual/ovlen-air/", "en": "@OVLEN_DEFAULT_BASE_URL@manual/ovlen-air/en.html"}
  },
  {
    "id": "ovlen-tape",
    "name": "Ovlen Tape",
    "kind": "plugin",
    "icon": "tape",
    "color": "#C7744A",
    "category": {"vi": "Mô phỏng băng từ", "en": "Tape saturation"},
    "tagline": {"vi": "", "en": ""},
    "description": {
      "vi": "Sắp ra mắt: độ ấm và độ nén tự nhiên của máy băng từ.",
      "en": "Coming soon: the warmth and natural compression of a tape machine."
    },
    "formats": ["VST3"],
    "soon": true,
    "bundle": "Ovlen Tape",
    "feed": "updates/ovlen-tape.json",
    "feed_kind": "plugin",
    "pkg_ids": ["com.quenmar.ovlen-tape.vst3"]
  },
  {
    "id": "ovlen-setlist",
    "name": "Ovlen Setlist",
    "kind": "app",
    "icon": "app",
    "color": "#E0C341",
    "category": {"vi": "Biểu diễn trực tiếp", "en": "Live performance"},
    "tagline": {"vi": "Cả buổi diễn trong một danh sách.", "en": "Your whole show in one list."},
    "description": {
      "vi": "Ovlen Setlist sắp xếp các bài trong buổi diễn, giữ tempo, tông và ghi chú cho từng bài, rồi chuyển bài chỉ với một phím bấm trên sân khấu.",
      "en": "Ovlen Setlist orders the songs of your show, keeps the tempo, key and notes of each one, and moves to the next song with a single key press on stage."
    },
    "formats": [],
    "app_name": "Ovlen Setlist",
    "win_exe": "Ovlen Setlist.exe",
    "win_silent_args": ["/S"],
    "feed": "updates/ovlen-setlist.json",
    "feed_kind": "hub-manifest",
    "downloads": {"windows": "download/ovlen-setlist-setup.exe"}
  }
])json";

// The releases served: one per product with a published version. Products
// not named here (the two announced ones of the compiled-in catalog) have no
// feed yet, so their feed address answers 404.
struct ReleaseRow {
  std::string_view id;
  std::string_view version;
  // The two notes are joined as Vietnamese, a blank line, then English into one feed "notes"
  // string.
  std::string_view notes_vi;
  std::string_view notes_en;
};

// Searched linearly by release_of; if an id appeared twice, only its first row would be used.
constexpr ReleaseRow kReleases[] = {
    {"ovlen-glue", "1.4.2",
     "Sửa lỗi núm Mix không lưu lại khi mở lại dự án. Giảm tải CPU khi bật bộ lọc sidechain.",
     "Fixes the Mix knob not being restored when a project is reopened. Lower CPU load with the sidechain "
     "filter on."},
    {"ovlen-meter", "2.0.1",
     "Thêm mức mục tiêu cho Apple Music. Đồng hồ đỉnh thực chính xác hơn ở tần số lấy mẫu 44,1 kHz.",
     "Adds the Apple Music target. More accurate true-peak readings at 44.1 kHz."},
    {"ovlen-multitrack", "3.1.0",
     "Phát hiện file bị cắt ngắn và tự đặt tên theo số thứ tự track.",
     "Finds truncated files and names tracks by their number automatically."},
    {"ovlen-air", "1.0.3",
     "Giao diện co giãn theo cửa sổ. Sửa tiếng lách cách khi tự động hoá núm Tần số.",
     "The interface scales with its window. Fixes clicks while automating the Frequency knob."},
    {"ovlen-tape", "0.9.0",
     "Bản xem trước: hai kiểu băng và núm Độ bão hoà.",
     "Preview: two tape types and a Saturation knob."},
    {"ovlen-setlist", "1.1.0",
     "Thêm chế độ toàn màn hình cho sân khấu và nhập danh sách từ file văn bản.",
     "Adds a full-screen stage mode and importing a set list from a text file."},
};

// Written only as the "pub_date" of hub-manifest feeds; plain plug-in feeds carry no date.
constexpr std::string_view kReleaseDate = "2026-11-30T09:00:00Z";

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A POSIX sh single-quoted word holding `text` exactly.
std::string sh_quote(std::string_view text) {
  // Closes the quote, adds an escaped quote, and reopens it: it's becomes 'it'\''s', which sh
  // reads back as it's.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Escapes the four characters that matter in element text and double-quoted attribute values;
// single quotes pass through unchanged.
std::string xml_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string plugin_installer(const Json& product, std::string_view version) {
  const std::string bundle = product.at("bundle").get<std::string>();
  const std::string name = product.at("name").get<std::string>();
  // The identifier comes from the product id, not from the catalog's "pkg_ids" list.
  std::string id = "com.quenmar." + product.at("id").get<std::string>() + ".vst3";
  // The bundle path is quoted and placed right after the closing double quote, so
  // $CommonProgramFiles still expands while the bundle name stays literal. The quoted 'PLIST'
  // heredoc stops expansion inside the plist. Writing to Info.plist.new and then moving it means
  // Info.plist is replaced in one step.
  return "#!/bin/sh\n"
         "# " + name + " " + std::string(version) + " set-up: puts the VST3 bundle into the common VST3\n"
         "# folder. Prints nothing; its arguments are ignored.\n"
         "set -e\n"
         "[ -n \"$CommonProgramFiles\" ] || exit 1\n"
         "contents=\"$CommonProgramFiles/VST3/\"" + sh_quote(bundle + ".vst3/Contents") + "\n"
         "mkdir -p \"$contents\"\n"
         "cat > \"$contents/Info.plist.new\" <<'PLIST'\n"
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n"
         "<dict>\n"
         "  <key>CFBundleName</key><string>" + xml_escape(bundle) + "</string>\n"
         "  <key>CFBundleIdentifier</key><string>" + xml_escape(id) + "</string>\n"
         "  <key>CFBundleShortVersionString</key><string>" + xml_escape(version) + "</string>\n"
         "  <key>CFBundleVersion</key><string>" + xml_escape(version) + "</string>\n"
         "</dict>\n"
         "</plist>\n"
         "PLIST\n"
         "mv -f \"$contents/Info.plist.new\" \"$contents/Info.plist\"\n";
}

std::string app_installer(const Json& product, std::string_view version) {
  const std::string key = product.at("id").get<std::string>();
  const std::string app_name = product.at("app_name").get<std::string>();
  const std::string exe = product.at("win_exe").get<std::string>();
  // The q() shell function quotes at run time the expanded $entry and $app paths written into
  // uninstall.sh, since their values are only known when the script runs. The registration goes to
  // a temporary file named with the shell's pid and is then moved over the entry, so a reader
  // never sees a half-written file.
  return "#!/bin/sh\n"
         "# " + app_name + " " + std::string(version) + " set-up: puts the application into the per-user\n"
         "# programs folder with its uninstaller and registers it. Prints nothing;\n"
         "# its arguments are ignored.\n"
         "set -e\n"
         "[ -n \"$LOCALAPPDATA\" ] && [ -n \"$OVLEN_LOCAL_REGISTRY\" ] || exit 1\n"
         "q() { printf \"'%s'\" \"$(printf '%s' \"$1\" | sed \"s/'/'\\\\\\\\''/g\")\"; }\n"
         "app=\"$LOCALAPPDATA/Programs/\"" + sh_quote(app_name) + "\n"
         "entry=\"$OVLEN_LOCAL_REGISTRY/\"" + sh_quote(key) + "\n"
         "mkdir -p \"$app\" \"$OVLEN_LOCAL_REGISTRY\"\n"
         "exe=\"$app/\"" + sh_quote(exe) + "\n"
         "printf '#!/bin/sh\\n# %s: starts and ends at once.\\nexit 0\\n' " + sh_quote(app_name) + " > \"$exe\"\n"
         "chmod 755 \"$exe\"\n"
         "{\n"
         "  echo '#!/bin/sh'\n"
         "  echo '# Removes the application and its registration. Prints nothing.'\n"
         "  echo \"rm -f $(q \"$entry\")\"\n"
         "  echo \"rm -rf $(q \"$app\")\"\n"
         "} > \"$app/uninstall.sh\"\n"
         "chmod 755 \"$app/uninstall.sh\"\n"
         "tmp=\"$OVLEN_LOCAL_REGISTRY/.\"" + sh_quote(key) + "\".$$\"\n"
         "{\n"
         "  echo " + sh_quote("DisplayName=" + app_name) + "\n"
         "  echo " + sh_quote("DisplayVersion=" + std::string(version)) + "\n"
         "  echo 'Publisher=Quenmar'\n"
         "  printf 'InstallLocation=%s\\n' \"$app\"\n"
         "  printf 'UninstallString=\"%s/uninstall.sh\" /S\\n' \"$app\"\n"
         "} > \"$tmp\"\n"
         "mv -f \"$tmp\" \"$entry\"\n";
}

std::string manual_page(const Json& product, bool english) {
  const char* lang = english ? "en" : "vi";
  const std::string name = product.at("name").get<std::string>();
  // A language missing from tagline or description gives an empty string rather than an exception.
  const std::string tagline = product.at("tagline").value(lang, "");
  const std::string description = product.at("description").value(lang, "");
  // The Vietnamese page links to en.html, and the English page links to "./", the folder address
  // that serves the Vietnamese page.
  return std::string("<!doctype html>\n<html lang=\"") + lang + "\">\n<head><meta charset=\"utf-8\"><title>" +
         xml_escape(name) + (english ? " manual" : " – hướng dẫn") + "</title></head>\n<body>\n<h1>" +
         xml_escape(name) + "</h1>\n<p><em>" + xml_escape(tagline) + "</em></p>\n<p>" + xml_escape(description) +
         "</p>\n<p><a href=\"" + (english ? "./" : "en.html") + "\">" + (english ? "Tiếng Việt" : "English") +
         "</a></p>\n</body>\n</html>\n";
}

// status keeps SiteReply's default; only the 404 path in handle sets it.
SiteReply reply(std::string body, std::string content_type) {
  SiteReply r;
  r.content_type = std::move(content_type);
  r.body = std::move(body);
  return r;
}

// A null result means the product has no published version, so its feed is answered with 404.
const ReleaseRow* release_of(std::string_view id) {
  for (const ReleaseRow& row : kReleases) {
    if (row.id == id) return &row;
  }
  return nullptr;
}


}  // namespace

std::string_view source_catalog_text() { return kSourceCatalogText; }

// base_path_ is computed from base_url_ after the move, which works because base_url_ is declared
// before base_path_ in the class.
CatalogSite::CatalogSite(std::string base_url) : base_url_(std::move(base_url)), base_path_(path_of(base_url_)) {
  // A trailing slash is ensured, so "/plugins" becomes "/plugins/" and prefix matching cannot
  // accept "/pluginsX".
  if (base_path_.empty() || base_path_.back() != '/') base_path_ += '/';
  Json catalog = Json::parse(source_catalog_text());
  // The extras go after the compiled-in products; ordered_json keeps that order in the served
  // catalog and in releases_.
  for (Json& extra : Json::parse(kExtraProducts)) catalog.at("products").push_back(std::move(extra));
  catalog["base_url"] = base_url_;

  for (Json& product : catalog.at("products")) {
    if (product.contains("manual")) {
      for (auto& [lang, link] : product["manual"].items()) {
        link = replace_all(link.get<std::string>(), kPlaceholder, base_url_);
      }
      const std::string folder = "manual/" + product.at("id").get<std::string>() + "/";
      files_[folder] = reply(manual_page(product, false), "text/html; charset=utf-8");
      // The folder address and its index.html hold two copies of the same Vietnamese page.
      files_[folder + "index.html"] = files_[folder];
      files_[folder + "en.html"] = reply(manual_page(product, true), "text/html; charset=utf-8");
    }

    const std::string id = product.at("id").get<std::string>();
    const ReleaseRow* row = release_of(id);
    // A product without "feed" gets no feed, installer or release even if kReleases names it.
    if (!product.contains("feed")) continue;
    if (row == nullptr) {
      unreleased_feeds_.insert(product.at("feed").get<std::string>());
      continue;
    }
    // Any kind other than "app" gets the plug-in installer.
    const bool app = product.at("kind") == "app";
    // The name always ends in "-setup.exe", even though the body is a sh script.
    const std::string installer = id + "-setup.exe";
    const std::string download = "download/" + installer;
    const std::string notes = std::string(row->notes_vi) + "\n\n" + std::string(row->notes_en);
    Json feed;
    if (product.value("feed_kind", "") == "hub-manifest") {
      // The hub's release-manifest form; only "version" and "notes" are read
      // from it, the download comes from the catalog entry.
      feed = {{"version", row->version},
              {"notes", notes},
              {"pub_date", kReleaseDate},
              {"platforms", {{"windows-x86_64", {{"url", base_url_ + download}, {"signature", ""}}}}}};
      // The catalog entry is pointed at the installer actually served, so the catalog and the feed
      // agree; for ovlen-setlist both give download/ovlen-setlist-setup.exe.
      product["downloads"]["windows"] = download;
    } else {
      // Plug-in feeds carry the download path relative to the base, not a full address.
      feed = {{"version", row->version}, {"notes", notes}, {"windows", download}};
    }
    // Keyed by the catalog's own feed string, for example "updates/ovlen-air.json", so the link in
    // the catalog resolves to this entry.
    files_[product.at("feed").get<std::string>()] = reply(feed.dump(2) + "\n", "application/json");
    files_[download] = reply(app ? app_installer(product, row->version) : plugin_installer(product, row->version),
                             "application/octet-stream");
    // One record per served feed, in catalog order, naming the installer file under download/.
    releases_.push_back({id, std::string(row->version), notes, installer});
  }

  // Dumped only after the loop, so the served catalog includes the substituted manual links and
  // rewritten downloads.
  catalog_ = catalog.dump(2) + "\n";
  files_["catalog.json"] = reply(catalog_, "application/json");
}

std::optional<SiteReply> CatalogSite::handle(const SiteRequest& request) const {
  // HEAD is answered like GET, with the body included in the reply.
  if (request.method != "GET" && request.method != "HEAD") return std::nullopt;
  // Matching is done on the decoded path, which is why the keys in files_ are stored decoded.
  const std::string path = percent_decode(request.path);
  if (!path.starts_with(base_path_)) return std::nullopt;
  // For example "/plugins/updates/ovlen-air.json" leaves "updates/ovlen-air.json"; std::less<>
  // lets files_ be searched with this view without building a string.
  const std::string_view rest = std::string_view(path).substr(base_path_.size());
  if (auto it = files_.find(rest); it != files_.end()) return it->second;
  // The feeds of products without a release yet, and anything else under the
  // download and manual folders, are ours and missing.
  if (unreleased_feeds_.contains(rest) || rest.starts_with("download/") || rest.starts_with("manual/")) {
    SiteReply missing = reply("not found\n", "text/plain; charset=utf-8");
    missing.status = 404;
    return missing;
  }
  // Returning nothing lets the next part try the request; in main the update site comes after this
  // one.
  return std::nullopt;
}

}  // namespace ovlen::local
