/*
 * Serves an account service as a site: a consent page that grants codes tied to a PKCE challenge,
 * and a JSON POST /api with the actions send_code, verify_code, google, ping, profile and report.
 * Mailed codes per email, grants per consent code, tokens per email, a shared serial counter and
 * every received body all live under mutex_. api parses the body and runs answer under that lock,
 * collecting Effects. After releasing the lock it calls on_code_mailed and writes any accepted
 * report into the reports folder under reports_mutex_. The control methods let the caller read a
 * mailed code, end a cooldown, expire a code, drop a token or make consent refuse.
 */
#include "local_services/account_service.hpp"

#include <fcntl.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <algorithm>
#include <random>
#include <utility>

#include "platform/base64.hpp"
#include "platform/percent.hpp"
#include "platform/files.hpp"
#include "platform/unique_fd.hpp"

namespace ovlen::local {
namespace {

// A form-encoded value: "+" is a space, then "%XY" escapes are decoded.
std::string url_decode(std::string_view text) {
  // "+" is replaced before percent decoding so an escaped plus survives: "a+b%2Bc" becomes "a
  // b+c".
  std::string spaced(text);
  std::replace(spaced.begin(), spaced.end(), '+', ' ');
  return percent_decode(spaced);
}

// Splits on "&", then on the first "=". Pairs without "=" are dropped, names are not decoded, and
// emplace keeps the first of repeated names, so "a=1&b&a=2" gives only a = "1".
std::map<std::string, std::string> query_map(std::string_view query) {
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos) out.emplace(pair.substr(0, eq), url_decode(pair.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

// The S256 code challenge of a PKCE verifier: unpadded Base64url of its SHA-256.
std::string challenge_of(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  // The Base64url alphabet, with "-" and "_" in place of "+" and "/".
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  // Each full 6-bit group is taken from the top of the accumulated bits. The 256 digest bits give
  // 42 characters with 4 bits left over, which are zero-filled into a 43rd character, and no "="
  // is added.
  for (unsigned char byte : digest) {
    bits = (bits << 8) | byte;
    count += 8;
    while (count >= 6) out.push_back(kAlphabet[(bits >> (count -= 6)) & 0x3F]);
  }
  if (count > 0) out.push_back(kAlphabet[(bits << (6 - count)) & 0x3F]);
  return out;
}

SiteReply html(std::string body, int status) { return SiteReply{status, "text/html", std::move(body), {}}; }

// A 302 with only a Location header, an empty body and no content type.
SiteReply redirect(std::string location) { return SiteReply{302, "", "", {{"Location", std::move(location)}}}; }

// Failures are 400 with ok false and an error code; successes in good are 200 with ok true added
// to the members.
SiteReply refusal(std::string error) {
  return SiteReply{400, "application/json", nlohmann::json{{"ok", false}, {"error", std::move(error)}}.dump(), {}};
}

SiteReply good(nlohmann::json members) {
  members["ok"] = true;
  return SiteReply{200, "application/json", members.dump(), {}};
}

// A missing or non-string member reads as an empty string instead of throwing.
std::string text_of(const nlohmann::json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The file name ending of a screenshot, from its media type only: the name
// the page sends is never part of a path here.
std::string_view extension_of(const std::string& mime) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"image/png", "png"}, {"image/jpeg", "jpg"}, {"image/webp", "webp"}, {"image/gif", "gif"}};
  for (const auto& [type, extension] : kTypes)
    if (mime == type) return extension;
  // Any other media type is stored as "bin".
  return "bin";
}

// Creates a new file (never replacing one) with owner-only access.
Status write_new_file(const std::filesystem::path& path, std::string_view content) {
  // O_EXCL fails if the name already exists, so an earlier report is never overwritten. O_NOFOLLOW
  // refuses a symbolic link as the last path part.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return fail(path.string() + ": " + os_error_text(errno));
  // The loop handles short writes and retries after EINTR. fsync must succeed before success is
  // returned.
  while (!content.empty()) {
    const ssize_t n = ::write(fd.get(), content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(path.string() + ": " + os_error_text(errno));
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd.get()) != 0) return fail(path.string() + ": " + os_error_text(errno));
  return {};
}

// UTC time as year, month, day, a dash, then hour, minute and second: 15 characters.
std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
  return text;
}

}  // namespace

// Gathered under mutex_ and acted on after it is released, so callbacks and file writes never run
// while it is held.
struct AccountService::Effects {
  std::string mailed_email;
  std::string mailed_code;
  std::string report_id;  // of an accepted report
};

AccountService::AccountService(std::filesystem::path reports_folder) : reports_(std::move(reports_folder)) {}

// Only these two method and path pairs are handled; anything else gets no reply.
std::optional<SiteReply> AccountService::handle(const SiteRequest& request) {
  if (request.method == "GET" && request.path == "/o/oauth2/v2/auth") return consent(request);
  if (request.method == "POST" && request.path == "/api") return api(request.body);
  return std::nullopt;
}

// Empty when no code is stored for the email.
std::string AccountService::mailed_code(const std::string& email) const {
  std::lock_guard lock(mutex_);
  auto it = codes_.find(email);
  return it == codes_.end() ? std::string() : it->second.code;
}

void AccountService::end_cooldown(const std::string& email) {
  std::lock_guard lock(mutex_);
  // operator[] creates a default entry for an unknown email; expire_code does the same.
  codes_[email].cooling = false;
}

void AccountService::expire_code(const std::string& email) {
  std::lock_guard lock(mutex_);
  codes_[email].expired = true;
}

void AccountService::forget_user(const std::string& email) {
  std::lock_guard lock(mutex_);
  tokens_.erase(email);
}

void AccountService::refuse_consent(bool refuse) {
  std::lock_guard lock(mutex_);
  refuse_ = refuse;
}

// Bodies are kept in arrival order, refused ones included; only objects with a matching action are
// returned.
std::vector<nlohmann::json> AccountService::received(std::string_view action) const {
  std::lock_guard lock(mutex_);
  std::vector<nlohmann::json> out;
  for (const auto& body : bodies_) {
    if (body.is_object() && text_of(body, "action") == action) out.push_back(body);
  }
  return out;
}

// Answers 400 unless the redirect is a loopback address, the method is S256 and the response type
// is code. params[] inserts missing names as empty into this local copy.
SiteReply AccountService::consent(const SiteRequest& request) {
  auto params = query_map(request.query);
  const std::string redirect_uri = params["redirect_uri"];
  if (!redirect_uri.starts_with("http://127.0.0.1:") || params["code_challenge_method"] != "S256" ||
      params["response_type"] != "code") {
    return html("<html>bad request</html>", 400);
  }
  std::lock_guard lock(mutex_);
  if (refuse_) return redirect(redirect_uri + "?error=access_denied&state=" + params["state"]);
  // The shared serial makes each code unique. The grant keeps the challenge and redirect for the
  // later google action.
  const std::string code = "4/consent-" + std::to_string(++serial_);
  grants_[code] = Grant{params["code_challenge"], redirect_uri};
  return redirect(redirect_uri + "/?state=" + params["state"] + "&code=" + code + "&scope=email");
}

SiteReply AccountService::api(const std::string& text) {
  // Parsing without exceptions: bad JSON becomes a discarded value, which answer records and
  // refuses as bad_request.
  const nlohmann::json body = nlohmann::json::parse(text, nullptr, false);
  Effects effects;
  SiteReply reply;
  {
    std::lock_guard lock(mutex_);
    reply = answer(body, effects);
  }
  if (!effects.mailed_code.empty() && on_code_mailed) on_code_mailed(effects.mailed_email, effects.mailed_code);
  // A report is written only when a reports folder was given. If writing fails, the reply becomes
  // a refusal even though answer accepted it and used a serial.
  if (!effects.report_id.empty() && !reports_.empty()) {
    std::string problem;
    const std::optional<std::filesystem::path> kept = keep_report(body, effects.report_id, problem);
    if (!kept) {
      if (on_report_lost) on_report_lost(problem);
      return refusal("report_not_kept");
    }
    if (on_report_kept) on_report_kept(*kept);
  }
  return reply;
}

SiteReply AccountService::answer(const nlohmann::json& body, Effects& effects) {
  // Recorded before any check, so received() also sees refused requests.
  bodies_.push_back(body);
  if (!body.is_object()) return refusal("bad_request");
  const std::string action = text_of(body, "action");
  const std::string email = text_of(body, "email");

  if (action == "send_code") {
    if (email.find('@') == std::string::npos) return refusal("bad_email");
    auto it = codes_.find(email);
    if (it != codes_.end() && it->second.cooling) return refusal("cooldown");
    static std::mt19937 rng{std::random_device{}()};
    char digits[7];
    // The static generator is seeded once and shared by every instance. Six zero-padded digits, so
    // 42 gives "000042".
    std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned>(rng() % 1000000));
    codes_[email] = Code{digits};
    effects.mailed_email = email;
    effects.mailed_code = digits;
    return good({});
  }
  if (action == "verify_code") {
    auto it = codes_.find(email);
    // An unknown email, an entry with no code (as made by end_cooldown or expire_code) and an
    // expired code all answer code_expired.
    if (it == codes_.end() || it->second.code.empty() || it->second.expired) return refusal("code_expired");
    Code& code = it->second;
    // The fifth wrong try itself answers too_many, and so does every later try, even with the
    // right code.
    if (code.tries >= 5) return refusal("too_many");
    if (text_of(body, "code") != code.code) {
      return refusal(++code.tries >= 5 ? "too_many" : "code_wrong");
    }
    // A right code works once. A new token replaces any earlier token for that email.
    codes_.erase(it);
    const std::string token = "tok-" + std::to_string(++serial_);
    tokens_[email] = token;
    return good({{"email", email}, {"name", text_of(body, "name")}, {"token", token}});
  }
  if (action == "google") {
    auto it = grants_.find(text_of(body, "code"));
    if (it == grants_.end()) return refusal("google_code");
    const Grant grant = it->second;
    // The grant is erased before the checks, so a consent code is spent even when the PKCE or
    // redirect check fails.
    grants_.erase(it);
    if (challenge_of(text_of(body, "verifier")) != grant.challenge) return refusal("pkce");
    if (text_of(body, "redirect_uri") != grant.redirect_uri) return refusal("redirect_uri");
    const std::string token = "tok-" + std::to_string(++serial_);
    // Every successful google sign-in gives its token to google_email.
    tokens_[google_email] = token;
    return good({{"email", google_email}, {"name", "Google User"}, {"token", token}});
  }
  // The remaining actions need the token to equal the latest one issued for that email.
  const std::string token = text_of(body, "token");
  auto known = tokens_.find(email);
  const bool signed_in = known != tokens_.end() && known->second == token;
  if (action == "ping") return signed_in ? good({}) : refusal("unknown");
  if (action == "profile") return signed_in ? good({}) : refusal("unknown");
  if (action == "report") {
    if (!signed_in) return refusal("unknown");
    effects.report_id = "r-" + std::to_string(++serial_);
    return good({{"id", effects.report_id}});
  }
  return refusal("bad_action");
}

std::optional<std::filesystem::path> AccountService::keep_report(const nlohmann::json& body, const std::string& id,
                                                                 std::string& problem) const {
  // The sign-in token is the one member not kept: it is a credential.
  nlohmann::json kept = body;
  // A copy without the token is what gets written.
  kept.erase("token");
  const std::string text = kept.dump(2) + "\n";

  std::lock_guard lock(reports_mutex_);
  // reports_mutex_ is held from folder creation to the last image, so two reports never pick the
  // same stem.
  if (Status made = create_folders(reports_.string()); !made) {
    problem = reports_.string() + ": " + made.error();
    return std::nullopt;
  }
  // Report ids start again with each run: the time and, when needed, a
  // number keep the names of earlier runs' reports apart.
  const std::string base = utc_stamp() + "-" + id;
  std::string stem = base;
  // If "<stamp>-r-3.json" exists, "<stamp>-r-3-2.json" is tried next, then "-3", and so on.
  for (int n = 2; std::filesystem::exists(reports_ / (stem + ".json")); ++n) stem = base + "-" + std::to_string(n);
  const std::filesystem::path file = reports_ / (stem + ".json");
  if (Status written = write_new_file(file, text); !written) {
    problem = written.error();
    return std::nullopt;
  }

  const auto images = body.find("images");
  // Without an images array only the JSON file is written.
  if (images == body.end() || !images->is_array()) return file;
  // Names use the 1-based array position, so skipped entries (non-objects, bad or empty Base64)
  // leave gaps: the second image of type image/png becomes "<stem>-2.png". A failed image write
  // returns none, but the JSON file stays.
  for (std::size_t i = 0; i < images->size(); ++i) {
    const nlohmann::json& image = (*images)[i];
    if (!image.is_object()) continue;
    const std::optional<std::string> bytes = base64_decode(text_of(image, "data"));
    if (!bytes || bytes->empty()) continue;
    const std::string name =
        stem + "-" + std::to_string(i + 1) + "." + std::string(extension_of(text_of(image, "mime")));
    if (Status written = write_new_file(reports_ / name, *bytes); !written) {
      problem = written.error();
      return std::nullopt;
    }
  }
  return file;
}

}  // namespace ovlen::local
