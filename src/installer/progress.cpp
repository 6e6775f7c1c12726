/*
 * Builds and sends the "hub-progress" payloads. It also thins download progress so that a large
 * body does not produce one event per received piece.
 */
#include "installer/progress.hpp"

#include <nlohmann/json.hpp>

namespace ovlen::installer {

std::string serialize_progress(const Progress& progress) {
  nlohmann::ordered_json json;
  json["id"] = progress.id;
  json["phase"] = progress.phase;
  json["progress"] = progress.progress;  // nlohmann writes the shortest form and keeps ".0"
  json["error"] = progress.error;
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void emit_progress(const InstallerApp& app, std::string_view id, std::string_view phase, double progress,
                   std::string_view error) {
  // Building the payload and calling the listener both sit inside the try, so an allocation or
  // listener exception never reaches the install.
  try {
    if (!app.emit) return;
    Progress payload{std::string(id), std::string(phase), progress, std::string(error)};
    app.emit(std::string(kProgressEvent), serialize_progress(payload));
  } catch (...) {
    // An event that cannot be sent is dropped; the install goes on.
  }
}

std::optional<double> ProgressThinner::add(std::uint64_t length) {
  received_ += length;
  if (total_ == 0) {
    // With an unknown total every piece sends -1 and nothing is compared.
    last_ = -1;
    return -1.0;
  }
  const double fraction = static_cast<double>(received_) / static_cast<double>(total_);
  // For example, with a total of 1000 and pieces of 6 bytes: 0.006 sends nothing, then 0.012 is
  // sent and becomes the last value.
  if (fraction - last_ >= 0.01) {
    last_ = fraction;
    return fraction;
  }
  return std::nullopt;
}

}  // namespace ovlen::installer
