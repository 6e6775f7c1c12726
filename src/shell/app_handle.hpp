// What a command may ask of the application that received its call. Every
// operation is safe to call from any thread; window work is carried out on the
// main loop.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace ovlen::shell {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // The application identifier of the configuration.
  virtual const std::string& identifier() const = 0;

  // The per-application data folder: the roaming application-data folder
  // joined with the identifier. Fails when no such folder can be determined.
  virtual Result<std::string> app_data_dir() const = 0;

  // Sends an event with a JSON payload to every listener of the page.
  virtual void emit(std::string event, std::string payload_json) = 0;

  // Asks the window with this label for the keyboard focus; does nothing when
  // there is no such window.
  virtual void set_focus(std::string label) = 0;
};

}  // namespace ovlen::shell
