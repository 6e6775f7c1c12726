// Putting one product's installer into the Downloads folder of the data
// folder: a local file is copied, a remote one streamed to a ".part" file that
// takes its final name only once the whole body has arrived.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "installer/installer_app.hpp"
#include "platform/env.hpp"
#include "platform/error_code.hpp"

namespace ovlen::installer {

enum class DownloadError { no_dir, not_found, network, server, disk };
std::string_view download_error_text(DownloadError error);

struct DownloadOptions {
  const Env* env = &system_env();
  // A transfer that receives under 1 byte per second for this long fails as
  // "network"; connecting may take at most `connect_limit`.
  std::chrono::seconds stall_time{120};
  std::chrono::seconds connect_limit{20};
  std::size_t receive_buffer = 256 * 1024;
};

struct Downloaded {
  std::string path;   // the installer's full path
  bool is_source = false;  // a local source that already is that file: never delete it
};

// The Downloads folder ("<data_dir>/Downloads"), or none without APPDATA.
std::optional<std::string> downloads_folder(const Env& env);

// Downloads the installer at `url` (never empty) under `file_name` (one plain
// name, see file_names.hpp). Emits the product's further "download" events.
// Fails with the text of a DownloadError.
Result<Downloaded> download_installer(const InstallerApp& app, std::string_view id, std::string_view url,
                                      std::string_view file_name, const DownloadOptions& options = {});

}  // namespace ovlen::installer
