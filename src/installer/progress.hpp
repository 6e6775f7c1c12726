// The "hub-progress" event: its payload, its text form, the one operation that
// sends it, and the thinning of download progress.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "installer/installer_app.hpp"


namespace ovlen::installer {

inline constexpr std::string_view kProgressEvent = "hub-progress";

namespace phase {
inline constexpr std::string_view download = "download";
inline constexpr std::string_view install = "install";
inline constexpr std::string_view done = "done";
inline constexpr std::string_view error = "error";
}  // namespace phase

struct Progress {
  std::string id;
  std::string phase;
  double progress = 0;  // 0..1, or -1 when indeterminate
  std::string error;    // empty unless the phase is "error"
  bool operator==(const Progress&) const = default;
};

// {"id":…,"phase":…,"progress":…,"error":…}, members in that order; the
// progress is the shortest text that reads back as the same double and always
// has a fractional part (0.0, 1.0, -1.0, 0.4375).
std::string serialize_progress(const Progress& progress);

// Queues the event for every listener of the page. Never blocks on the page
// and never fails the caller: a lost event changes nothing.
void emit_progress(const InstallerApp& app, std::string_view id, std::string_view phase, double progress,
                   std::string_view error = {});

// Which pieces of one remote download are worth an event. With a known total
// a fraction is sent when it is at least 0.01 above the last one sent (the
// opening 0 counts as sent); without a total every piece sends -1.
class ProgressThinner {
 public:
  explicit ProgressThinner(std::uint64_t total) : total_(total) {}

  // Adds a piece of `length` bytes; the value to emit, if any.
  std::optional<double> add(std::uint64_t length);

  std::uint64_t received() const { return received_; }

 private:
  std::uint64_t total_;
  std::uint64_t received_ = 0;
  double last_ = 0;
};

}  // namespace ovlen::installer
