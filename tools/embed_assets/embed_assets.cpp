// Build-time generator of the embedded page table.
//
//   embed_assets <build folder of the page> <output folder> <function name>
//
// Every regular file below the page's build folder becomes one entry: its key
// is "/" and its path below that folder; its bytes are one Brotli stream
// (quality 11, 22-bit window). Writes:
//   <function>_data.cpp  the compressed bytes, the entry list, the script hash
//                        and `const AssetTable& <function>()`
//   <function>.gperf     the keys, for gperf to build the perfect hash
// The page document "/index.html" and the module script it names must exist.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kQuality = 11;
constexpr int kWindowBits = 22;

struct Asset {
  std::string key;
  std::string raw;
  std::string compressed;
};

[[noreturn]] void die(const std::string& message) {
  std::cerr << "embed_assets: " << message << "\n";
  std::exit(1);
}

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_whole(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) die("cannot write " + path.string());
  out << text;
  if (!out.flush()) die("cannot write " + path.string());
}

std::string compress(const std::string& raw) {
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 64, '\0');
  BrotliEncoderState* state = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) die("out of memory");
  BrotliEncoderSetParameter(state, BROTLI_PARAM_QUALITY, kQuality);
  BrotliEncoderSetParameter(state, BROTLI_PARAM_LGWIN, kWindowBits);
  BrotliEncoderSetParameter(state, BROTLI_PARAM_MODE, BROTLI_MODE_GENERIC);
  std::size_t available_in = raw.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(raw.data());
  std::size_t available_out = out.size();
  auto* next_out = reinterpret_cast<std::uint8_t*>(out.data());
  const bool ok = BrotliEncoderCompressStream(state, BROTLI_OPERATION_FINISH, &available_in, &next_in,
                                              &available_out, &next_out, nullptr) &&
                  BrotliEncoderIsFinished(state);
  BrotliEncoderDestroyInstance(state);
  if (!ok) die("compression failed");
  out.resize(out.size() - available_out);
  // The stream header states the window: 4 bits, (22 - 17) * 2 + 1 = 0b1011.
  if (out.empty() || (static_cast<unsigned char>(out[0]) & 0x0F) != 0x0B) die("unexpected window size");
  return out;
}

std::string sha256_base64(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char text[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  const int length = EVP_EncodeBlock(text, digest, SHA256_DIGEST_LENGTH);
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

// The value of attribute `name` inside one tag, or none.
std::optional<std::string> attribute(const std::string& tag, const std::string& name) {
  std::size_t at = 0;
  while ((at = tag.find(name, at)) != std::string::npos) {
    const bool word_start = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\n' ||
                                       tag[at - 1] == '\r');
    std::size_t p = at + name.size();
    at = p;
    if (!word_start) continue;
    while (p < tag.size() && tag[p] == ' ') ++p;
    if (p >= tag.size() || tag[p] != '=') continue;
    ++p;
    while (p < tag.size() && tag[p] == ' ') ++p;
    if (p >= tag.size()) return std::nullopt;
    const char quote = tag[p];
    if (quote == '"' || quote == '\'') {
      const std::size_t end = tag.find(quote, p + 1);
      if (end == std::string::npos) return std::nullopt;
      return tag.substr(p + 1, end - p - 1);
    }
    const std::size_t end = tag.find_first_of(" \t\r\n>", p);
    return tag.substr(p, end == std::string::npos ? std::string::npos : end - p);
  }
  return std::nullopt;
}

// The key of the first module script with a source that the document names.
std::optional<std::string> module_script_key(const std::string& document) {
  std::size_t at = 0;
  while ((at = document.find("<script", at)) != std::string::npos) {
    const std::size_t end = document.find('>', at);
    if (end == std::string::npos) break;
    const std::string tag = document.substr(at, end - at);
    at = end;
    const auto type = attribute(tag, "type");
    const auto src = attribute(tag, "src");
    if (!type || *type != "module" || !src || src->empty()) continue;
    std::string key = *src;
    if (key.starts_with("./")) key.erase(0, 1);
    if (!key.starts_with("/")) key.insert(0, "/");
    return key;
  }
  return std::nullopt;
}

// A C string literal body: printable ASCII as is, everything else as a
// three-digit octal escape (never ambiguous with a following digit).
std::string c_literal(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 4);
  char escape[5];
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\' && c != '?') {
      out.push_back(c);
    } else {
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      out += escape;
    }
  }
  return out;
}

bool valid_identifier(const std::string& name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) die("usage: embed_assets <page build folder> <output folder> <function name>");
  const fs::path dist = argv[1];
  const fs::path out_dir = argv[2];
  const std::string name = argv[3];
  if (!valid_identifier(name)) die("bad function name " + name);

  std::error_code error;
  if (!fs::is_directory(dist, error)) die("no folder " + dist.string());
  std::vector<Asset> assets;
  for (fs::recursive_directory_iterator it(dist, error), end; it != end; it.increment(error)) {
    if (error) die("cannot list " + dist.string() + ": " + error.message());
    if (!it->is_regular_file(error)) continue;
    Asset asset;
    asset.key = "/" + fs::relative(it->path(), dist).generic_string();
    asset.raw = read_whole(it->path());
    assets.push_back(std::move(asset));
  }
  if (error) die("cannot list " + dist.string() + ": " + error.message());
  std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.key < b.key; });

  std::map<std::string, const Asset*> by_key;
  for (const Asset& asset : assets) by_key[asset.key] = &asset;
  const auto document = by_key.find("/index.html");
  if (document == by_key.end()) die("no index.html in " + dist.string());
  const std::optional<std::string> script = module_script_key(document->second->raw);
  if (!script) die("index.html names no module script");
  const auto script_asset = by_key.find(*script);
  if (script_asset == by_key.end()) die("the module script " + *script + " is not in " + dist.string());
  const std::string script_hash = "'sha256-" + sha256_base64(script_asset->second->raw) + "'";

  std::size_t total_raw = 0;
  std::size_t total_compressed = 0;
  for (Asset& asset : assets) {
    asset.compressed = compress(asset.raw);
    total_raw += asset.raw.size();
    total_compressed += asset.compressed.size();
  }

  // The keys with their entry index, for gperf.
  std::ostringstream keys;
  keys << "%{\n/* Generated by embed_assets: do not edit. */\n#include <stddef.h>\n#include <string.h>\n%}\n"
       << "%struct-type\n%language=ANSI-C\n%readonly-tables\n%compare-lengths\n%pic\n%global-table\n"
       << "%define hash-function-name " << name << "_hash\n"
       << "%define lookup-function-name " << name << "_slot\n"
       << "%define word-array-name " << name << "_slots\n"
       << "%define string-pool-name " << name << "_keys\n"
       << "%define slot-name key\n%define initializer-suffix ,0\n"
       << "struct " << name << "_slot_t { int key; unsigned index; };\n%%\n";
  for (std::size_t i = 0; i < assets.size(); ++i) keys << '"' << c_literal(assets[i].key) << "\", " << i << "\n";
  keys << "%%\n";

  std::ostringstream data;
  data << "// Generated by embed_assets from the page's build folder: do not edit.\n"
       << "// " << assets.size() << " files, " << total_raw << " bytes, stored in " << total_compressed
       << " bytes.\n#include <cstddef>\n\n#include \"shell/assets.hpp\"\n\n"
       << "extern \"C\" {\nstruct " << name << "_slot_t { int key; unsigned index; };\n"
       << "const struct " << name << "_slot_t* " << name << "_slot(const char* str, size_t len);\n}\n\n"
       << "namespace {\n\nusing ovlen::shell::AssetEntry;\n\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    const std::string& bytes = assets[i].compressed;
    data << "// " << c_literal(assets[i].key) << " (" << assets[i].raw.size() << " bytes)\n"
         << "const unsigned char kData" << i << "[" << bytes.size() + 1 << "] =";
    for (std::size_t at = 0; at < bytes.size(); at += 64) {
      data << "\n    \"" << c_literal(std::string_view(bytes).substr(at, 64)) << '"';
    }
    data << ";\n";
  }
  data << "\nconstexpr AssetEntry kEntries[] = {\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    data << "    {std::string_view(\"" << c_literal(assets[i].key) << "\", " << assets[i].key.size() << "), kData" << i
         << ", " << assets[i].compressed.size() << "},\n";
  }
  data << "};\n\n"
       << "constexpr ovlen::shell::CspHash kScriptHashes[] = {\n"
       << "    {ovlen::shell::CspHashKind::Script, \"" << script_hash << "\"},\n};\n\n"
       << "const AssetEntry* lookup(std::string_view key) {\n"
       << "  const " << name << "_slot_t* slot = " << name << "_slot(key.data(), key.size());\n"
       << "  return slot == nullptr ? nullptr : &kEntries[slot->index];\n}\n\n"
       << "}  // namespace\n\n"
       << "namespace ovlen::shell {\n\n"
       << "const AssetTable& " << name << "() {\n"
       << "  static constexpr AssetTable table(lookup, kEntries, kScriptHashes, {});\n"
       << "  return table;\n}\n\n"
       << "}  // namespace ovlen::shell\n";

  std::error_code made;
  fs::create_directories(out_dir, made);
  write_whole(out_dir / (name + ".gperf"), keys.str());
  write_whole(out_dir / (name + "_data.cpp"), data.str());
  std::cout << "embed_assets: " << assets.size() << " files, " << total_raw << " bytes -> " << total_compressed
            << " bytes\n";
  return 0;
}
