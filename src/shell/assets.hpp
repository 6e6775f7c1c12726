// The front end compiled into the program: every file of the page's build
// folder, each one Brotli stream, found through a perfect hash over the asset
// keys; and the request path that serves them under the program's own scheme.
// Nothing here touches the file system: the table is the only source.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovlen::shell {

// One compressed file. `key` is "/" and the file's path below the build
// folder, folders separated by "/" ("/index.html", "/assets/index-1a2b3c4d.js").
struct AssetEntry {
  std::string_view key;
  const unsigned char* data;  // one Brotli stream with a 22-bit window
  std::size_t size;
};

enum class CspHashKind { Script, Style };

// A content-security hash source such as "'sha256-<base64>'".
struct CspHash {
  CspHashKind kind;
  std::string_view value;
};

// Hashes that apply to one page only.
struct PageHashes {
  std::string_view key;
  std::span<const CspHash> hashes;
};

// An immutable table; lookups and decompression need no lock.
class AssetTable {
 public:
  // Finds the one candidate entry of `key` and compares it whole; nullptr when absent.
  using Lookup = const AssetEntry* (*)(std::string_view key);

  constexpr AssetTable(Lookup lookup, std::span<const AssetEntry> entries,
                       std::span<const CspHash> script_hashes, std::span<const PageHashes> page_hashes)
      : lookup_(lookup), entries_(entries), script_hashes_(script_hashes), page_hashes_(page_hashes) {}

  const AssetEntry* find(std::string_view key) const { return lookup_(key); }

  // The decompressed bytes of `key`; none when the key is absent or its stream
  // does not decompress. Decompresses anew on every call.
  std::optional<std::string> get(std::string_view key) const;

  // The hashes that apply to every page, followed by those of the page `key`.
  std::vector<CspHash> script_hashes(std::string_view key) const;

  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  Lookup lookup_;
  std::span<const AssetEntry> entries_;
  std::span<const CspHash> script_hashes_;
  std::span<const PageHashes> page_hashes_;
};

// The page's files as built with the program.
const AssetTable& embedded_assets();

// Decompresses one Brotli stream; none when it is not a complete valid stream.
std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size);

// The answer to one request of the page.
struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // Access-Control-Allow-Origin among them
  std::string body;
};

// The asset key that a request address asks for, before any fallback:
// "ovlen://localhost/assets/x.js?v=1" -> "/assets/x.js", "ovlen://localhost/" -> "/index.html".
std::string request_asset_key(std::string_view uri_or_path);

// Serves a request of the page from `table`: the key itself, then the key with
// ".html", the key with "/index.html", then "/index.html"; status 500 when
// none of them can be served.
AssetResponse serve_asset(const AssetTable& table, std::string_view uri_or_path);

// serve_asset on the embedded table: what the scheme handler calls.
AssetResponse handle_asset_request(std::string_view uri_or_path);

}  // namespace ovlen::shell
