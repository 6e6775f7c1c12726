// The self-update site: the release manifest "<base>updates/hub-latest.json"
// and the package it offers, "<base>updates/<package file name>".
//
// The signing key is an Ed25519 key made on first use and kept in the state
// folder (kUpdateKeyFile, PKCS#8 PEM, mode 0600), so that a program started
// with the public key of an earlier run keeps trusting the site. The package
// is read once at start and signed in minisign's prehashed form; the manifest
// offers it as the version after the program's own (patch + 1). Without a
// package, or once the package has been downloaded with this state folder
// (kUpdateDownloadedFile is there), the manifest answers 204: no update. The
// program that installed it restarts as the same version, and would
// otherwise be offered the same update again.
#pragma once

#include <optional>
#include <string>

#include "local_services/site.hpp"
#include "platform/result.hpp"

namespace ovlen::local {

inline constexpr const char* kUpdateKeyFile = "update-key.pem";
inline constexpr const char* kUpdateDownloadedFile = "update-downloaded";

class UpdateSite {
 public:
  // Reads the key in `state_dir` (created when missing), or makes and keeps
  // a new one; reads and signs `package` when given. `base_url` is
  // "http://127.0.0.1:<port>/plugins/". Fails with a text.
  static Result<UpdateSite> open(const std::string& state_dir, std::string base_url,
                                 const std::optional<std::string>& package = std::nullopt);

  // GET <base>updates/hub-latest.json and <base>updates/<package file name>;
  // none for anything else. A GET of the package marks it downloaded in the
  // state folder; the package itself stays available.
  std::optional<SiteReply> handle(const SiteRequest& request) const;

  // The minisign public-key file's text, and its Base64 (what the program's
  // OVLEN_TEST_UPDATER_PUBKEY takes).
  const std::string& public_key_text() const { return public_key_text_; }
  const std::string& public_key_base64() const { return public_key_base64_; }
  // The version offered: the program's own with its patch number raised.
  const std::string& version() const { return version_; }
  // The package's minisign signature file; empty without a package.
  const std::string& signature_text() const { return signature_text_; }
  // The manifest's address.
  std::string manifest_url() const { return base_url_ + "updates/hub-latest.json"; }

 private:
  UpdateSite() = default;

  std::string base_url_;
  std::string base_path_;
  std::string downloaded_path_;  // the marker in the state folder
  std::string public_key_text_;
  std::string public_key_base64_;
  std::string version_;
  std::string signature_text_;
  std::string package_name_;  // file name; empty without a package
  std::string package_;       // the bytes signed and served
  std::string manifest_;      // empty without a package
};

// The version after `version` ("1.2.9" -> "1.2.10"): major.minor.patch with
// the patch raised by one and any pre-release or build part dropped; none
// when `version` does not start with three numbers.
std::optional<std::string> next_patch_version(const std::string& version);

}  // namespace ovlen::local
