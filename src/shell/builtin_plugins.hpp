// The shell's plug-ins that the program adds: the self-update component and
// the process facilities (the single-instance guard is the backend's:
// shell/gtk/single_instance_plugin.hpp).
#pragma once

#include <memory>
#include <string_view>

#include "shell/app.hpp"

namespace ovlen::shell {

// "updater": the self-update component, configured by the configuration's
// updater section.
class UpdaterPluginBuilder {
 public:
  std::unique_ptr<Plugin> build();
};

// The answer of the separate download and install commands: on this system
// the package is the program file itself, verified and put in place in one step.
inline constexpr std::string_view kUpdaterOneStep =
    "download and install run as one step here: use download_and_install";

// "process": restart (and exit) of the application.
std::unique_ptr<Plugin> process_plugin_init();

}  // namespace ovlen::shell
