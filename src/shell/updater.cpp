/*
 * Fetches a release manifest over HTTP and installs a signed program file. check_for_update reads
 * the manifest into a memory sink capped at 1 MiB and hands the body to read_manifest.
 * download_and_install checks the key, signature text and package address, streams the package
 * into a temporary file beside the program, verifies its minisign signature over that file, then
 * makes it executable, syncs it and renames it over the program. Progress reaches the caller as
 * UpdateEvents messages, and every failure returns a text.
 */
#include "shell/updater.hpp"

#include "build_config.hpp"
#include "platform/base64.hpp"
#include "platform/files.hpp"
#include "platform/minisign.hpp"
#include "platform/partial_file.hpp"
#include "shell/invoke.hpp"

namespace ovlen::shell {
namespace {

// 1 << 20 is 1,048,576 bytes; a longer manifest body makes check_for_update fail.
constexpr std::size_t kManifestCap = 1u << 20;

// The folder in which the download is created beside the program: "/opt/app/hub" gives "/opt/app",
// "/hub" gives "/", and "hub" with no slash gives ".".
std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The signature as the manifest carries it: the signature file's text, or
// the Base64 of that text.
Result<minisign::Signature> read_signature(const std::string& text) {
  // A text that begins with the signature file's comment line is parsed as it is; anything else
  // must decode as Base64 first, and a decoding failure is reported as a bad signature file.
  if (text.starts_with("untrusted comment:")) return minisign::parse_signature(text);
  auto decoded = base64_decode(text);
  if (!decoded) return fail(std::string(minisign::error_text(minisign::Error::bad_signature_file)));
  return minisign::parse_signature(*decoded);
}

Result<minisign::PublicKey> read_key(const std::string& base64) {
  auto decoded = base64_decode(base64);
  if (!decoded) return fail(std::string(minisign::error_text(minisign::Error::bad_key)));
  return minisign::parse_public_key(*decoded);
}

std::string exchange_failure(const http::Exchange& exchange) {
  switch (exchange.outcome) {
    case http::Outcome::no_reply:
      return "the update server could not be reached";
    case http::Outcome::cut_short:
      return "the update download was cut short";
    case http::Outcome::sink_failed:
      return "the update could not be written";
    case http::Outcome::cancelled:
      return "the update download was cancelled";
    case http::Outcome::stopped_at_head:
    case http::Outcome::complete:
      break;
  }
  // The outcomes stopped_at_head and complete fall through to here; the status reads 0 when no
  // head arrived.
  return "the update server answered with status " + std::to_string(exchange.head ? exchange.head->status : 0);
}

}  // namespace

UpdaterSettings build_updater_settings(const UpdaterConfig& config, const SemVer& current, const Env& env) {
  UpdaterSettings settings;
  // Only the first configured endpoint is used; with none the endpoint stays empty and
  // check_for_update fails at once.
  settings.endpoint = config.endpoints.empty() ? std::string() : config.endpoints.front();
  settings.pubkey = config.pubkey;
  settings.current = current;
  if constexpr (build::kTestEndpointOverrides) {
    if (auto endpoint = env.get("OVLEN_TEST_UPDATER_ENDPOINT")) settings.endpoint = *endpoint;
    if (auto pubkey = env.get("OVLEN_TEST_UPDATER_PUBKEY")) settings.pubkey = *pubkey;
    // Set in every test-override build, even when neither variable is present.
    settings.allow_local_http = true;
  }
  return settings;
}

http::Request manifest_request(const UpdaterSettings& settings) {
  http::Request request;
  request.url = settings.endpoint;
  request.headers.emplace_back("Accept", "application/json");
  request.deadline = settings.check_limit;
  const bool plain = settings.endpoint.starts_with("http://");
  request.protocols = plain ? "http" : "https";
  request.redirect_protocols = plain ? "http,https" : "https";
  return request;
}

Result<std::optional<Release>> check_for_update(const UpdaterSettings& settings) {
  if (settings.endpoint.empty()) return fail("no update endpoint is configured");
  http::MemorySink sink(kManifestCap);
  http::Exchange exchange = http::perform(manifest_request(settings), sink);
  // Checked before the outcome, so an oversized body is reported as such whatever outcome the
  // exchange ended with.
  if (sink.over_cap()) return fail("the release manifest is too large");
  if (!exchange.ok() || !exchange.head) return fail(exchange_failure(exchange));
  const long status = exchange.head->status;
  // 204 means no release is offered; any other status outside 200–299 fails with its number.
  if (status == 204) return std::optional<Release>();
  if (status < 200 || status > 299) return fail("the update server answered with status " + std::to_string(status));
  return read_manifest(sink.data(), settings.current, settings.allow_local_http);
}

nlohmann::ordered_json update_record(std::uint32_t rid, const std::string& current_version, const Release& release) {
  nlohmann::ordered_json record;
  record["rid"] = rid;
  record["currentVersion"] = current_version;
  record["version"] = release.version;
  record["date"] = release.date ? nlohmann::ordered_json(*release.date) : nlohmann::ordered_json();
  record["body"] = release.body ? nlohmann::ordered_json(*release.body) : nlohmann::ordered_json();
  record["rawJson"] = to_ordered_json(release.raw);
  record["available"] = true;
  return record;
}

Status download_and_install(const Release& release, const UpdaterSettings& settings, const std::string& program_path,
                            const UpdateEvents& events, const http::CancelFlag* cancel) {
  // Everything that can be checked before the download is.
  auto key = read_key(settings.pubkey);
  if (!key) return key.failure();
  auto signature = read_signature(release.signature);
  if (!signature) return signature.failure();
  if (!allowed_package_url(release.url, settings.allow_local_http))
    return fail("the update package address is not https: " + release.url);

  // The downloaded file; removed unless it has been renamed into place.
  Result<PartialFile> file = PartialFile::create_unique(folder_of(program_path), ".ovlen-hub-update-", program_path,
                                                        PartialFile::Leftover::remove);
  if (!file) return fail("the program folder cannot be written: " + file.error());

  http::Request request;
  request.url = release.url;
  // The first request may use http only when local http is allowed; redirects are limited to https
  // in every case.
  request.protocols = settings.allow_local_http ? "http,https" : "https";
  request.redirect_protocols = "https";
  http::FdSink sink(file->fd());
  std::uint64_t reported = 0;
  http::Callbacks callbacks;
  callbacks.cancel = cancel;
  callbacks.on_head = [&](const http::Head& head) {
    // Returning false refuses a head outside 200–299, and no Started event is sent for it.
    if (head.status < 200 || head.status > 299) return false;
    nlohmann::ordered_json data;
    data["contentLength"] = head.content_length ? nlohmann::ordered_json(*head.content_length) : nlohmann::ordered_json();
    if (events) events({{"event", "Started"}, {"data", data}});
    return true;
  };
  // Each Progress event carries the bytes received since the last one: totals of 4096 then 10000
  // give chunkLength 4096 then 5904, and a total that did not grow sends nothing.
  callbacks.on_progress = [&](std::uint64_t received, std::optional<std::uint64_t>) {
    if (events && received > reported) events({{"event", "Progress"}, {"data", {{"chunkLength", received - reported}}}});
    reported = received;
    return true;
  };
  http::Exchange exchange = http::perform(request, sink, callbacks);
  // Checked before the general outcome so that the system's error text from the file write goes
  // into the message.
  if (exchange.outcome == http::Outcome::sink_failed)
    return fail("the update could not be written: " + os_error_text(sink.error()));
  if (!exchange.ok()) return fail(exchange_failure(exchange));
  // A body shorter than announced is caught by the client; this catches a
  // head that announced a length the file does not have.
  if (exchange.head && exchange.head->content_length && *exchange.head->content_length != exchange.body_bytes)
    return fail("the update download was cut short");

  // The signature is checked over the file as written, before Finished is sent and before the file
  // is made executable or moved.
  if (Status verified = minisign::verify_fd(*key, *signature, file->fd()); !verified) return verified;
  if (events) events({{"event", "Finished"}});

  Status written = file->set_mode(0755);
  // sync runs only after set_mode succeeded, and both failures share one message; syncing before
  // commit means the file renamed over the program has its bytes on disk.
  if (written) written = file->sync();
  if (!written) return fail("the update could not be written: " + written.error());
  if (Status replaced = file->commit(); !replaced)
    return fail("the update could not replace the program file: " + replaced.error());
  return {};
}

}  // namespace ovlen::shell
