// The account web endpoint with its state, apart from any HTTP server:
// e-mailed codes with a cool-down and their checks (wrong, expired, too many
// tries), the consent page and the exchange of its code for an account
// (checked against the PKCE challenge and the redirect address), tokens that a
// ping confirms until they are forgotten, profile answers, bug reports, and a
// record of every request body.
//
// It answers POST /api and GET /o/oauth2/v2/auth. With a reports folder, each
// bug report it accepts is kept there as a file, with its screenshots decoded
// beside it. Safe to call from several threads at once.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local_services/site.hpp"

namespace ovlen::local {

class AccountService {
 public:
  // An empty folder: reports are answered but not kept.
  explicit AccountService(std::filesystem::path reports_folder = {});

  std::optional<SiteReply> handle(const SiteRequest& request);

  // Set these before the first request; they are called outside any lock,
  // possibly from several threads.
  std::function<void(const std::string& email, const std::string& code)> on_code_mailed;
  // A report was kept: the path of its file.
  std::function<void(const std::filesystem::path& file)> on_report_kept;
  // A report could not be kept: what went wrong.
  std::function<void(const std::string& problem)> on_report_lost;

  // The account that a completed consent signs in.
  std::string google_email = "google.user@example.com";

  // The last code e-mailed to the address, or empty.
  std::string mailed_code(const std::string& email) const;
  void end_cooldown(const std::string& email);
  void expire_code(const std::string& email);
  // A ping with this address's token answers "unknown" from now on.
  void forget_user(const std::string& email);
  // The consent page refuses (redirect with error=access_denied).
  void refuse_consent(bool refuse);
  // The parsed bodies of the requests with this action, in order.
  std::vector<nlohmann::json> received(std::string_view action) const;

 private:
  SiteReply consent(const SiteRequest& request);
  SiteReply api(const std::string& text);
  struct Effects;  // what an answer leaves to do outside the lock
  SiteReply answer(const nlohmann::json& body, Effects& effects);
  // Writes the report and its screenshots: the report's file, or none with
  // what went wrong in `problem`.
  std::optional<std::filesystem::path> keep_report(const nlohmann::json& body, const std::string& id,
                                                   std::string& problem) const;

  struct Code {
    std::string code;
    int tries = 0;
    bool expired = false;
    bool cooling = true;
  };
  struct Grant {
    std::string challenge;
    std::string redirect_uri;
  };

  std::filesystem::path reports_;
  mutable std::mutex mutex_;
  std::map<std::string, Code> codes_;
  std::map<std::string, std::string> tokens_;  // email -> token
  std::map<std::string, Grant> grants_;        // consent code -> its request
  std::vector<nlohmann::json> bodies_;
  bool refuse_ = false;
  unsigned serial_ = 0;
  mutable std::mutex reports_mutex_;  // choosing and writing report files
};

}  // namespace ovlen::local
