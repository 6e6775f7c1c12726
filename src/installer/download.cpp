/*
 * Puts one installer into the Downloads folder under the data folder. download_installer resolves
 * that folder and builds the final and ".part" paths. It then either copies a local source or
 * streams a remote body over HTTP. Both paths write through a PartialFile that keeps leftovers and
 * takes the final name only on commit. For a remote file, the head callback checks the status and
 * opens the partial file only for a 2xx reply. The sink writes each piece and feeds a
 * ProgressThinner, and the transfer outcome is mapped to a DownloadError whose text becomes the
 * failure.
 */
#include "installer/download.hpp"

#include <optional>
#include <utility>

#include "catalog/location.hpp"
#include "platform/known_folders.hpp"
#include "installer/file_names.hpp"
#include "installer/progress.hpp"
#include "platform/files.hpp"
#include "platform/http.hpp"
#include "platform/partial_file.hpp"
#include "platform/paths.hpp"

namespace ovlen::installer {
namespace {

// The failure carries the error's text, for example DownloadError::disk becomes the text of
// ErrorCode::disk.
Failure failure(DownloadError error) { return fail(std::string(download_error_text(error))); }

// The partial file stays when a download fails; the next one empties it.
Result<PartialFile> open_partial(const std::string& partial_path, const std::string& final_path) {
  return PartialFile::open(partial_path, final_path, PartialFile::Leftover::keep);
}

// A local source copied through the partial file, so that a failed copy
// leaves an earlier installer of the same name as it was.
Result<Downloaded> copy_local(const InstallerApp& app, std::string_view id, const std::string& source,
                              const std::string& final_path, const std::string& partial_path) {
  // A path holding NUL cannot name a file, so it is reported as a missing source.
  if (source.find('\0') != std::string::npos) return failure(DownloadError::not_found);
  if (!is_regular_file(source)) return failure(DownloadError::not_found);
  // The source may already be the destination: it is neither copied over
  // itself nor, after the install, deleted.
  if (same_file(final_path, source)) {
    emit_progress(app, id, phase::download, 1.0);
    // The returned flag tells finish_install to keep this file after the install.
    return Downloaded{final_path, true};
  }
  Result<PartialFile> out = open_partial(partial_path, final_path);
  // The checks short-circuit: the copy runs only on an opened file and the commit only after a
  // full copy. Any failure here reports "not_found", not "disk".
  if (!out || !out->copy_from(source) || !out->commit()) return failure(DownloadError::not_found);
  emit_progress(app, id, phase::download, 1.0);
  return Downloaded{final_path, false};
}

// Writes each piece of the body to the partial file (opened once the head has
// passed its checks) and emits the thinned progress.
class PartialFileSink final : public http::Sink {
 public:
  PartialFileSink(const InstallerApp& app, std::string_view id) : app_(app), id_(id) {}

  // Called from the head callback; a total of 0, when no length was sent, makes every piece emit
  // -1.
  void open(PartialFile file, std::uint64_t total) {
    file_.emplace(std::move(file));
    thinner_.emplace(total);
  }
  bool opened() const { return file_.has_value(); }
  bool commit() { return file_ && file_->commit().ok(); }

  bool write(std::string_view piece) override {
    // A piece arriving before the file is opened, or a failed write, fails the sink; fetch_remote
    // then reports "disk".
    if (!file_ || !file_->write(piece)) return false;
    if (std::optional<double> value = thinner_->add(piece.size())) {
      emit_progress(app_, id_, phase::download, *value);
    }
    return true;
  }

 private:
  const InstallerApp& app_;
  std::string_view id_;
  std::optional<PartialFile> file_;
  std::optional<ProgressThinner> thinner_;
};

Result<Downloaded> fetch_remote(const InstallerApp& app, std::string_view id, std::string_view url,
                                const std::string& final_path, const std::string& partial_path,
                                const DownloadOptions& options) {
  http::Request request;
  request.url = std::string(url);
  request.http_1_1 = true;
  request.connect_limit = options.connect_limit;
  request.low_speed_bytes = 1;
  request.low_speed_time = options.stall_time;
  request.receive_buffer = options.receive_buffer;

  PartialFileSink sink(app, id);
  // Holds why the head callback refused; when the transfer stopped at the head without a reason
  // set here, the failure is "network".
  std::optional<DownloadError> refused;
  http::Callbacks callbacks;
  callbacks.on_head = [&](const http::Head& head) {
    // Only 404 is "not_found"; any other status outside 200..299, for example 403 or 503, is
    // "server".
    if (head.status == 404) {
      refused = DownloadError::not_found;
      return false;
    }
    if (head.status < 200 || head.status > 299) {
      refused = DownloadError::server;
      return false;
    }
    // The partial file is opened only after the head has passed, so a refused reply leaves any
    // leftover partial file as it was.
    Result<PartialFile> file = open_partial(partial_path, final_path);
    if (!file) {
      refused = DownloadError::disk;
      return false;
    }
    sink.open(std::move(*file), head.content_length.value_or(0));
    return true;
  };

  const http::Exchange exchange = http::perform(request, sink, callbacks);
  switch (exchange.outcome) {
    case http::Outcome::complete:
      break;
    case http::Outcome::stopped_at_head:
      return failure(refused.value_or(DownloadError::network));
    case http::Outcome::sink_failed:
      return failure(DownloadError::disk);
    case http::Outcome::no_reply:
    case http::Outcome::cut_short:
    case http::Outcome::cancelled:
      return failure(DownloadError::network);
  }
  // A complete exchange whose head never opened the file is counted as a disk failure.
  if (!sink.opened()) return failure(DownloadError::disk);
  // Commit gives the partial file its final name; a failure there is also "disk".
  if (!sink.commit()) return failure(DownloadError::disk);
  return Downloaded{final_path, false};
}

}  // namespace

std::string_view download_error_text(DownloadError error) {
  switch (error) {
    case DownloadError::no_dir:
      return error_text(ErrorCode::no_dir);
    case DownloadError::not_found:
      return error_text(ErrorCode::not_found);
    case DownloadError::network:
      return error_text(ErrorCode::network);
    case DownloadError::server:
      return error_text(ErrorCode::server);
    case DownloadError::disk:
      return error_text(ErrorCode::disk);
  }
  // Reached only by a value outside the enum's members; it reads as "network".
  return error_text(ErrorCode::network);
}

std::optional<std::string> downloads_folder(const Env& env) {
  std::optional<std::string> data = data_dir(env);
  if (!data) return std::nullopt;
  return join_path(*data, "Downloads");
}

Result<Downloaded> download_installer(const InstallerApp& app, std::string_view id, std::string_view url,
                                      std::string_view file_name, const DownloadOptions& options) {
  const std::optional<std::string> folder = downloads_folder(*options.env);
  if (!folder) return failure(DownloadError::no_dir);
  // A data folder that exists but whose Downloads folder cannot be made is also "no_dir".
  if (!create_folders(*folder)) return failure(DownloadError::no_dir);
  const std::string final_path = join_path(*folder, file_name);
  const std::string partial_path = join_path(*folder, partial_file_name(file_name));
  // A location that catalog::local_source_path accepts is copied; anything else is fetched
  // remotely.
  if (std::optional<std::string> source = catalog::local_source_path(url)) {
    return copy_local(app, id, *source, final_path, partial_path);
  }
  return fetch_remote(app, id, url, final_path, partial_path, options);
}

}  // namespace ovlen::installer
