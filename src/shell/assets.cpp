/*
 * Serves the page's embedded files. A request address is reduced to an asset key, and the key and
 * its fallbacks are looked up in the table. The first entry found is decompressed from Brotli and
 * given a content type from its key or its leading bytes. Nothing is cached, so each request
 * decompresses again. Content-security script hashes are gathered from a shared list followed by a
 * per-page list.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <cstring>
#include <memory>

#include "platform/percent.hpp"
#include "platform/utf8.hpp"

namespace ovlen::shell {
namespace {

// Size of the output buffer each decoder call fills, and the largest input piece handed to the
// decoder at once.
constexpr std::size_t kWorkBuffer = 4096;
constexpr std::string_view kDocumentKey = "/index.html";
// The page is loaded from the program's own scheme; its module script and
// style sheet are requested in CORS mode ("crossorigin"), so every answer
// allows any origin. The files are public and carry no credentials.
constexpr std::string_view kAllowOrigin = "*";

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

// The path part of an address: "scheme://host/p" -> "/p"; a bare path stays.
std::string_view strip_scheme_and_host(std::string_view uri) {
  const std::size_t marker = uri.find("://");
  if (marker == std::string_view::npos || marker == 0) return uri;
  for (std::size_t i = 0; i < marker; ++i) {
    if (!is_scheme_char(uri[i])) return uri;
  }
  std::string_view rest = uri.substr(marker + 3);
  const std::size_t slash = rest.find('/');
  return slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
}

bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

bool starts_with_bytes(std::string_view body, std::string_view magic) { return body.starts_with(magic); }

// Types named by the key's extension, then by what the bytes show.
std::string content_type_of(std::string_view key, std::string_view body) {
  // Text formats are named by extension first. For binary formats the leading bytes decide, so a
  // misnamed image still gets its type. ".json" and ".txt" are checked only after no signature
  // matched.
  if (ends_with_ascii_nocase(key, ".html") || ends_with_ascii_nocase(key, ".htm")) return "text/html";
  if (ends_with_ascii_nocase(key, ".js") || ends_with_ascii_nocase(key, ".mjs")) return "text/javascript";
  if (ends_with_ascii_nocase(key, ".css")) return "text/css";
  if (ends_with_ascii_nocase(key, ".svg")) return "image/svg+xml";
  if (starts_with_bytes(body, std::string_view("\x89PNG\r\n\x1a\n", 8))) return "image/png";
  if (starts_with_bytes(body, "wOF2")) return "font/woff2";
  if (starts_with_bytes(body, "wOFF")) return "font/woff";
  if (starts_with_bytes(body, std::string_view("\x00\x01\x00\x00", 4)) || starts_with_bytes(body, "true"))
    return "font/ttf";
  if (starts_with_bytes(body, "OTTO")) return "font/otf";
  if (starts_with_bytes(body, "\xFF\xD8\xFF")) return "image/jpeg";
  if (starts_with_bytes(body, "GIF87a") || starts_with_bytes(body, "GIF89a")) return "image/gif";
  if (body.size() >= 12 && body.substr(0, 4) == "RIFF" && body.substr(8, 4) == "WEBP") return "image/webp";
  if (starts_with_bytes(body, std::string_view("\x00\x00\x01\x00", 4))) return "image/x-icon";
  if (ends_with_ascii_nocase(key, ".json")) return "application/json";
  if (ends_with_ascii_nocase(key, ".txt")) return "text/plain";
  return "application/octet-stream";
}

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;
  std::string out;
  out.reserve(size);
  std::array<std::uint8_t, kWorkBuffer> output{};
  std::size_t offset = 0;
  for (;;) {
    // Input is handed over in pieces of at most one working buffer.
    const std::size_t piece = std::min(kWorkBuffer, size - offset);
    std::size_t available_in = piece;
    const std::uint8_t* next_in = data + offset;
    BrotliDecoderResult result;
    // The decoder is called again with the same remaining input until it stops asking for output
    // room; each round appends whatever it wrote into the buffer.
    do {
      std::size_t available_out = output.size();
      std::uint8_t* next_out = output.data();
      result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out,
                                             nullptr);
      out.append(reinterpret_cast<const char*>(output.data()), output.size() - available_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // Only consumed bytes advance the offset. With 10000 bytes all consumed, the pieces are 4096,
    // 4096 and 1808.
    offset += piece - available_in;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean the entry is not one stream.
      if (offset != size) return std::nullopt;
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    // Needs more input.
    if (offset == size) return std::nullopt;  // truncated
  }
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (entry == nullptr) return std::nullopt;
  return brotli_decompress(entry->data, entry->size);
}

std::vector<CspHash> AssetTable::script_hashes(std::string_view key) const {
  // Shared hashes come first. Only the first page entry whose key equals `key` is appended, and an
  // unknown key yields the shared hashes alone.
  std::vector<CspHash> hashes(script_hashes_.begin(), script_hashes_.end());
  for (const PageHashes& page : page_hashes_) {
    if (page.key == key) {
      hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
      break;
    }
  }
  return hashes;
}

std::string request_asset_key(std::string_view uri) {
  uri = uri.substr(0, uri.find_first_of("?#"));
  std::string_view raw = strip_scheme_and_host(uri);
  // One trailing slash is dropped, so "/docs/" asks for "/docs" and can reach "/docs/index.html"
  // through the fallbacks.
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = utf8_lossy(percent_decode(raw));
  if (path.empty()) path = "index.html";
  std::string key;
  key.reserve(path.size() + 1);
  std::size_t start = 0;
  // Components are separated by "/" and "\"; empty ones are dropped, "." and
  // ".." are kept as they are (no key holds them, so they find nothing).
  while (start <= path.size()) {
    // Example: "a\b//c" gives the components "a", "b", "" and "c", so the key is "/a/b/c". The
    // loop ends once start passes the end of the path.
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      key.push_back('/');
      key.append(path, start, end - start);
    }
    start = end + 1;
  }
  // A path made only of separators leaves the key empty and also falls back to the document.
  if (key.empty()) key = kDocumentKey;
  return key;
}

AssetResponse serve_asset(const AssetTable& table, std::string_view uri_or_path) {
  AssetResponse response;
  // The header is added before the lookup, so the 500 answer carries it as well.
  response.headers.emplace_back("Access-Control-Allow-Origin", kAllowOrigin);
  const std::string key = request_asset_key(uri_or_path);
  // For "/about" the candidates are "/about", "/about.html", "/about/index.html" and
  // "/index.html"; the last one makes unknown paths answer with the document.
  const std::array<std::string, 4> candidates{key, key + ".html", key + "/index.html", std::string(kDocumentKey)};
  for (const std::string& candidate : candidates) {
    std::optional<std::string> body = table.get(candidate);
    if (!body) continue;
    if (candidate.ends_with(".html")) *body = utf8_lossy(*body);
    response.status = 200;
    // The type comes from the candidate that matched, so a fallback to "/index.html" is served as
    // text/html.
    response.content_type = content_type_of(candidate, *body);
    response.body = std::move(*body);
    return response;
  }
  response.status = 500;
  response.content_type = "text/plain; charset=utf-8";
  response.body = "asset not found: " + key;
  return response;
}

AssetResponse handle_asset_request(std::string_view uri_or_path) { return serve_asset(embedded_assets(), uri_or_path); }

}  // namespace ovlen::shell
