/*
 * Serves a signed self-update from strings computed once. UpdateSite::open loads or creates the
 * Ed25519 key in the state folder and derives a minisign public-key text from it. When a package
 * is given, open also reads the package, signs its BLAKE2b-512 digest in minisign's prehashed form
 * and builds a JSON manifest pointing at it. handle then answers GET and HEAD for the manifest and
 * the package. A GET of the package creates a marker file, after which the manifest request gets
 * 204.
 */
#include "local_services/update_site.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "build_config.hpp"
#include "platform/base64.hpp"
#include "platform/files.hpp"
#include "platform/percent.hpp"

namespace ovlen::local {
namespace {

namespace fs = std::filesystem;

// Deleters that let unique_ptr release OpenSSL objects on every return path, including the early
// failures below.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Bio = std::unique_ptr<BIO, BioFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

constexpr std::string_view kNotesVi =
    "Bản cập nhật thử nghiệm từ máy chủ cục bộ: kiểm tra việc tải, xác minh chữ ký và cài đặt bản mới.";
constexpr std::string_view kNotesEn =
    "A test update from the local server: checks downloading, signature verification and installing the new version.";

std::string errno_text(const std::string& what, int error) { return what + ": " + os_error_text(error); }

// Loops because write may accept fewer bytes than asked; EINTR retries, and any other result of
// zero or below ends the write as a failure.
Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(errno_text("write", errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<Pkey> parse_key(const std::string& pem, const std::string& path) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return fail("out of memory");
  Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  // Only Ed25519 is accepted: a readable PEM holding another key type gets the same failure as
  // unreadable text.
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return fail(path + " holds no Ed25519 private key");
  return key;
}

// Writes a new key to `path` without ever leaving a partial file there: the
// PEM goes to a private temporary file that is then linked in place. When
// another start made the key first, that one is used.
Result<Pkey> make_key(const std::string& path) {
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) return fail("cannot make an Ed25519 key");
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return fail("cannot write the key");
  }
  // The memory BIO owns data, so it is copied into pem before the BIO is freed.
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  const std::string pem(data, static_cast<std::size_t>(size));

  // The process id in the name keeps concurrent starts apart; O_EXCL refuses a leftover file and
  // O_NOFOLLOW refuses a symlink, and mode 0600 keeps the key private.
  const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(errno_text("cannot create " + temp, errno));
  Status written = write_all(fd, pem);
  // Syncing before the link means the name at path never points at content that has not reached
  // the disk.
  if (written && ::fsync(fd) != 0) written = fail(errno_text("fsync", errno));
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    return written.failure();
  }
  // Unlike rename, link fails with EEXIST instead of replacing, so the first start to link wins.
  // errno is saved before unlink can change it, and the temporary name is removed either way.
  const int linked = ::link(temp.c_str(), path.c_str());
  const int link_error = errno;
  ::unlink(temp.c_str());
  if (linked == 0) return key;
  if (link_error != EEXIST) return fail(errno_text("cannot keep the key in " + path, link_error));
  // Another start linked its key first; reading it back makes both starts sign with the same key.
  Result<std::string> existing = read_file(path);
  if (!existing) return existing.failure();
  return parse_key(*existing, path);
}

Result<Pkey> load_or_make_key(const std::string& state_dir) {
  std::error_code ec;
  fs::create_directories(state_dir, ec);
  if (ec) return fail("cannot create " + state_dir + ": " + ec.message());
  const std::string path = (fs::path(state_dir) / kUpdateKeyFile).string();
  struct stat st {};
  // lstat does not follow a symlink, so a link at path fails the regular-file check below.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return fail(errno_text("cannot read " + path, errno));
    return make_key(path);
  }
  if (!S_ISREG(st.st_mode)) return fail(path + " is not a file");
  Result<std::string> pem = read_file(path);
  if (!pem) return pem.failure();
  return parse_key(*pem, path);
}

Result<std::array<std::uint8_t, 64>> blake2b512(std::string_view bytes) {
  std::array<std::uint8_t, 64> digest{};
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_blake2b512(), nullptr) != 1 || size != 64) {
    return fail("cannot hash with BLAKE2b-512");
  }
  return digest;
}

Result<std::array<std::uint8_t, 64>> ed25519_sign(EVP_PKEY* key, std::string_view message) {
  MdCtx ctx(EVP_MD_CTX_new());
  std::array<std::uint8_t, 64> signature{};
  std::size_t size = signature.size();
  // Ed25519 signs the message in one pass with no separate digest, which is why the digest
  // argument is null; a signature is exactly 64 bytes.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &size, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1 ||
      size != signature.size()) {
    return fail("cannot sign with the update key");
  }
  return signature;
}

// Views an array's raw bytes as a string for concatenation, hashing and Base64.
std::string bytes_of(const auto& array) { return std::string(reinterpret_cast<const char*>(array.data()), array.size()); }

// minisign writes a key id as the hexadecimal of a little-endian number.
std::string key_id_hex(const std::array<std::uint8_t, 8>& id) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Walks from the last byte so the most significant prints first; bytes 01 02 03 04 05 06 07 08
  // print as 0807060504030201.
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    out += kDigits[*it >> 4];
    out += kDigits[*it & 15];
  }
  return out;
}

std::string utc_now_rfc3339() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

std::string percent_encode_name(std::string_view name) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    // RFC 3986 unreserved characters pass through; every other byte, each byte of a UTF-8 sequence
    // included, becomes %XX, so "a b.zip" gives "a%20b.zip".
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return out;
}

// The address's path, ending in "/".
std::string folder_path_of(std::string_view url) {
  std::string path = path_of(url);
  // path_of returns at least "/", so back() always has a character to read.
  if (path.back() != '/') path += '/';
  return path;
}

}  // namespace

std::optional<std::string> next_patch_version(const std::string& version) {
  std::uint64_t parts[3] = {};
  const char* p = version.data();
  const char* end = version.data() + version.size();
  // Reads three dot-separated numbers from the start; "1.2.9-rc1" reads 1, 2 and 9 and stops at
  // "-". A number too large for 64 bits makes from_chars fail, and leading zeros are lost, so
  // "1.02.3" gives "1.2.4".
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
    const auto [next, error] = std::from_chars(p, end, parts[i]);
    if (error != std::errc() || next == p) return std::nullopt;
    p = next;
  }
  if (p != end && *p != '-' && *p != '+') return std::nullopt;
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2] + 1);
}

Result<UpdateSite> UpdateSite::open(const std::string& state_dir, std::string base_url,
                                    const std::optional<std::string>& package) {
  try {
    UpdateSite site;
    site.base_url_ = std::move(base_url);
    // The trailing slash lets "updates/" be appended as a child path.
    if (site.base_url_.empty() || site.base_url_.back() != '/') site.base_url_ += '/';
    site.base_path_ = folder_path_of(site.base_url_);
    const std::optional<std::string> version = next_patch_version(build::kVersion);
    if (!version) return fail(std::string("the program's version is no version number: ") + build::kVersion);
    site.version_ = *version;

    site.downloaded_path_ = (fs::path(state_dir) / kUpdateDownloadedFile).string();
    Result<Pkey> key = load_or_make_key(state_dir);
    if (!key) return key.failure();
    std::array<std::uint8_t, 32> public_key{};
    std::size_t public_size = public_key.size();
    if (EVP_PKEY_get_raw_public_key(key->get(), public_key.data(), &public_size) != 1 || public_size != 32) {
      return fail("cannot read the update key's public half");
    }
    Result<std::array<std::uint8_t, 64>> public_hash = blake2b512(bytes_of(public_key));
    if (!public_hash) return public_hash.failure();
    std::array<std::uint8_t, 8> key_id{};
    // The key id is the first 8 bytes of the BLAKE2b-512 hash of the raw public key.
    std::memcpy(key_id.data(), public_hash->data(), key_id.size());
    // The key line is Base64 of the tag "Ed", the 8-byte id and the 32-byte key: 42 bytes in all.
    site.public_key_text_ = "untrusted comment: minisign public key " + key_id_hex(key_id) + "\n" +
                            base64_encode("Ed" + bytes_of(key_id) + bytes_of(public_key)) + "\n";
    site.public_key_base64_ = base64_encode(site.public_key_text_);

    if (!package) return site;
    Result<std::string> bytes = read_file(*package);
    if (!bytes) return bytes.failure();
    site.package_ = std::move(*bytes);
    site.package_name_ = fs::path(*package).filename().string();
    // The package is served beside the manifest under updates/, so the two names must differ.
    if (site.package_name_.empty() || site.package_name_ == "hub-latest.json") {
      return fail("the package needs a file name other than hub-latest.json");
    }

    Result<std::array<std::uint8_t, 64>> digest = blake2b512(site.package_);
    if (!digest) return digest.failure();
    // In the prehashed form the signature covers the 64-byte digest, not the package bytes.
    Result<std::array<std::uint8_t, 64>> signature = ed25519_sign(key->get(), bytes_of(*digest));
    if (!signature) return signature.failure();
    const std::string trusted = "timestamp:" +
                                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                   std::chrono::system_clock::now().time_since_epoch())
                                                   .count()) +
                                "\tfile:" + site.package_name_ + "\thashed";
    // The global signature covers the file signature followed by the trusted comment, which ties
    // the timestamp and file name to it.
    Result<std::array<std::uint8_t, 64>> global = ed25519_sign(key->get(), bytes_of(*signature) + trusted);
    if (!global) return global.failure();
    site.signature_text_ = "untrusted comment: signature from the local update key\n" +
                           base64_encode("ED" + bytes_of(key_id) + bytes_of(*signature)) + "\n" +
                           "trusted comment: " + trusted + "\n" + base64_encode(bytes_of(*global)) + "\n";

    // The same entry is offered under both platform names.
    const nlohmann::ordered_json entry = {{"url", site.base_url_ + "updates/" + percent_encode_name(site.package_name_)},
                                          {"signature", base64_encode(site.signature_text_)}};
    const nlohmann::ordered_json manifest = {
        {"version", site.version_},
        {"notes", std::string(kNotesVi) + "\n\n" + std::string(kNotesEn)},
        {"pub_date", utc_now_rfc3339()},
        {"platforms", {{"linux-x86_64", entry}, {"linux", entry}}}};
    site.manifest_ = manifest.dump(2) + "\n";
    return site;
  } catch (const std::exception& e) {
    return fail(std::string("update site: ") + e.what());
  }
}

std::optional<SiteReply> UpdateSite::handle(const SiteRequest& request) const {
  // HEAD gets the same reply as GET, body included, but it never creates the marker.
  if (request.method != "GET" && request.method != "HEAD") return std::nullopt;
  // Decoding lets the percent-encoded address written into the manifest match the raw package
  // name.
  const std::string path = percent_decode(request.path);
  const std::string updates = base_path_ + "updates/";
  if (path == updates + "hub-latest.json") {
    SiteReply reply;
    // Without a package, or once the marker exists, the reply is 204 with no content type and no
    // body.
    if (manifest_.empty() || ::access(downloaded_path_.c_str(), F_OK) == 0) {
      reply.status = 204;
      reply.content_type.clear();
      return reply;
    }
    reply.body = manifest_;
    return reply;
  }
  if (!package_name_.empty() && path == updates + package_name_) {
    if (request.method == "GET") {
      // When the marker cannot be made, the update stays on offer: nothing
      // worse than before.
      const int fd = ::open(downloaded_path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      // An existing marker is opened and left as it is; only its presence matters.
      if (fd >= 0) ::close(fd);
    }
    SiteReply reply;
    reply.content_type = "application/octet-stream";
    reply.body = package_;
    return reply;
  }
  return std::nullopt;
}

}  // namespace ovlen::local
