#include "support/account_endpoint.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

namespace ovlen::test {
namespace {

std::string url_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else if (text[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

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

std::string challenge_of(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (unsigned char byte : digest) {
    bits = (bits << 8) | byte;
    count += 8;
    while (count >= 6) out.push_back(kAlphabet[(bits >> (count -= 6)) & 0x3F]);
  }
  if (count > 0) out.push_back(kAlphabet[(bits << (6 - count)) & 0x3F]);
  return out;
}

Reply refusal(std::string error) {
  return Reply::text(nlohmann::json{{"ok", false}, {"error", std::move(error)}}.dump(), 400);
}

Reply good(nlohmann::json members) {
  members["ok"] = true;
  return Reply::text(members.dump());
}

std::string text_of(const nlohmann::json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

AccountEndpoint::AccountEndpoint() {
  server_.set_fallback([this](const RecordedRequest& request) { return answer(request); });
}

void AccountEndpoint::script(Reply reply) {
  std::lock_guard lock(mutex_);
  script_ = std::move(reply);
}

void AccountEndpoint::clear_script() {
  std::lock_guard lock(mutex_);
  script_.reset();
}

std::string AccountEndpoint::mailed_code(const std::string& email) const {
  std::lock_guard lock(mutex_);
  auto it = codes_.find(email);
  return it == codes_.end() ? std::string() : it->second.code;
}

void AccountEndpoint::end_cooldown(const std::string& email) {
  std::lock_guard lock(mutex_);
  codes_[email].cooling = false;
}

void AccountEndpoint::expire_code(const std::string& email) {
  std::lock_guard lock(mutex_);
  codes_[email].expired = true;
}

void AccountEndpoint::forget_user(const std::string& email) {
  std::lock_guard lock(mutex_);
  tokens_.erase(email);
}

void AccountEndpoint::refuse_consent(bool refuse) {
  std::lock_guard lock(mutex_);
  refuse_ = refuse;
}

std::vector<nlohmann::json> AccountEndpoint::received(std::string_view action) const {
  std::lock_guard lock(mutex_);
  std::vector<nlohmann::json> out;
  for (const auto& body : bodies_) {
    if (body.is_object() && text_of(body, "action") == action) out.push_back(body);
  }
  return out;
}

std::vector<RecordedRequest> AccountEndpoint::raw_requests() const {
  std::vector<RecordedRequest> out;
  for (auto& request : server_.requests()) {
    if (request.path() == "/api") out.push_back(request);
  }
  return out;
}

Reply AccountEndpoint::answer(const RecordedRequest& request) {
  {
    std::lock_guard lock(mutex_);
    if (script_) return *script_;
  }
  if (request.method == "GET" && request.path() == "/o/oauth2/v2/auth") return consent(request);
  if (request.method == "POST" && request.path() == "/api") return api(request.body);
  return Reply::text("<html>not here</html>", 404, "text/html");
}

Reply AccountEndpoint::consent(const RecordedRequest& request) {
  auto params = query_map(request.query());
  const std::string redirect = params["redirect_uri"];
  if (!redirect.starts_with("http://127.0.0.1:") || params["code_challenge_method"] != "S256" ||
      params["response_type"] != "code") {
    return Reply::text("<html>bad request</html>", 400, "text/html");
  }
  std::lock_guard lock(mutex_);
  if (refuse_) return Reply::redirect(redirect + "?error=access_denied&state=" + params["state"]);
  const std::string code = "4/consent-" + std::to_string(++serial_);
  grants_[code] = Grant{params["code_challenge"], redirect};
  return Reply::redirect(redirect + "/?state=" + params["state"] + "&code=" + code + "&scope=email");
}

Reply AccountEndpoint::api(const std::string& text) {
  nlohmann::json body = nlohmann::json::parse(text, nullptr, false);
  std::lock_guard lock(mutex_);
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
    std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned>(rng() % 1000000));
    codes_[email] = Code{digits};
    return good({});
  }
  if (action == "verify_code") {
    auto it = codes_.find(email);
    if (it == codes_.end() || it->second.code.empty() || it->second.expired) return refusal("code_expired");
    Code& code = it->second;
    if (code.tries >= 5) return refusal("too_many");
    if (text_of(body, "code") != code.code) {
      return refusal(++code.tries >= 5 ? "too_many" : "code_wrong");
    }
    codes_.erase(it);
    const std::string token = "tok-" + std::to_string(++serial_);
    tokens_[email] = token;
    return good({{"email", email}, {"name", text_of(body, "name")}, {"token", token}});
  }
  if (action == "google") {
    auto it = grants_.find(text_of(body, "code"));
    if (it == grants_.end()) return refusal("google_code");
    const Grant grant = it->second;
    grants_.erase(it);
    if (challenge_of(text_of(body, "verifier")) != grant.challenge) return refusal("pkce");
    if (text_of(body, "redirect_uri") != grant.redirect_uri) return refusal("redirect_uri");
    const std::string token = "tok-" + std::to_string(++serial_);
    tokens_[google_email] = token;
    return good({{"email", google_email}, {"name", "Google User"}, {"token", token}});
  }
  const std::string token = text_of(body, "token");
  auto known = tokens_.find(email);
  const bool signed_in = known != tokens_.end() && known->second == token;
  if (action == "ping") return signed_in ? good({}) : refusal("unknown");
  if (action == "profile") return signed_in ? good({}) : refusal("unknown");
  if (action == "report") return signed_in ? good({{"id", "r-" + std::to_string(++serial_)}}) : refusal("unknown");
  return refusal("bad_action");
}

// --- the browser ------------------------------------------------------------

std::string raw_get(std::string_view url) {
  constexpr std::string_view kPrefix = "http://127.0.0.1:";
  if (!url.starts_with(kPrefix)) return {};
  url.remove_prefix(kPrefix.size());
  const std::size_t slash = url.find_first_of("/?");
  const int port = std::stoi(std::string(url.substr(0, slash)));
  std::string target = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  if (target.front() == '?') target.insert(0, "/");

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

FakeBrowser::~FakeBrowser() {
  for (auto& visit : visits_) visit.join();
}

void FakeBrowser::open(std::string_view url) {
  std::lock_guard lock(mutex_);
  opened_.emplace_back(url);
  if (mode_ == Mode::ignore) return;
  visits_.emplace_back([this, u = std::string(url)] { visit(u); });
}

std::vector<std::string> FakeBrowser::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::string FakeBrowser::loopback_reply() {
  std::vector<std::thread> visits;
  {
    std::lock_guard lock(mutex_);
    visits.swap(visits_);
  }
  for (auto& visit : visits) visit.join();
  std::lock_guard lock(mutex_);
  return reply_;
}

void FakeBrowser::visit(std::string url) {
  const std::string consent = raw_get(url);
  const std::size_t at = consent.find("\r\nLocation: ");
  if (at == std::string::npos) return;
  const std::size_t end = consent.find("\r\n", at + 2);
  std::string location = consent.substr(at + 12, end - at - 12);
  if (mode_ == Mode::wrong_state) {
    const std::size_t state = location.find("state=");
    location.insert(state + 6, "x");
  } else if (mode_ == Mode::no_code) {
    location = location.substr(0, location.find("&code="));
  }
  std::string reply = raw_get(location);
  std::lock_guard lock(mutex_);
  reply_ = std::move(reply);
}

}  // namespace ovlen::test
