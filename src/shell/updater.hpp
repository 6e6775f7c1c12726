// The self-update component: asks the release manifest for a newer version
// and installs its package, a new program file, once its minisign signature
// has been verified.
#pragma once

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/env.hpp"
#include "platform/http.hpp"
#include "platform/result.hpp"
#include "shell/context.hpp"
#include "shell/updater_manifest.hpp"

namespace ovlen::shell {

struct UpdaterSettings {
  std::string endpoint;      // the release manifest's address
  std::string pubkey;        // Base64 text of the minisign public-key file
  SemVer current;            // the program's own version
  bool allow_local_http = false;  // packages from http://127.0.0.1 (tests only)
  std::chrono::milliseconds check_limit = std::chrono::seconds(30);  // the whole manifest request
};

// The settings of this build: the configured endpoint and key. A build with
// the test override reads OVLEN_TEST_UPDATER_ENDPOINT and
// OVLEN_TEST_UPDATER_PUBKEY from the environment instead, when set, and
// accepts packages from http://127.0.0.1.
UpdaterSettings build_updater_settings(const UpdaterConfig& config, const SemVer& current, const Env& env);

// The request for the release manifest: within `check_limit`; an https
// endpoint's redirects stay on https, and plain http is used only for an
// endpoint that is itself plain http (a local test endpoint).
http::Request manifest_request(const UpdaterSettings& settings);

// Asks the endpoint. None when no later version is offered.
Result<std::optional<Release>> check_for_update(const UpdaterSettings& settings);

// The record that the page receives for a release held under `rid`.
nlohmann::ordered_json update_record(std::uint32_t rid, const std::string& current_version, const Release& release);

// Messages of a download: {"event":"Started","data":{"contentLength":n|null}},
// {"event":"Progress","data":{"chunkLength":n}} and {"event":"Finished"}.
using UpdateEvents = std::function<void(const nlohmann::ordered_json& message)>;

// Downloads the package into a new file next to `program_path`, verifies its
// signature with the settings' key, makes it executable and renames it over
// `program_path`. On any failure the program file is left as it was and the
// downloaded file is removed.
Status download_and_install(const Release& release, const UpdaterSettings& settings, const std::string& program_path,
                            const UpdateEvents& events, const http::CancelFlag* cancel = nullptr);

}  // namespace ovlen::shell
