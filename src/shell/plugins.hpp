// The shell's plug-ins that the program adds: the single-instance guard, the
// self-update component and the process facilities.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace ovlen::shell {

// Called on the running instance's main thread when a second start hands over
// its arguments (program path first) and working folder.
using SecondInstanceCallback = std::function<void(App&, std::vector<std::string> args, std::string working_dir)>;

// "single-instance": makes this process the running instance, or hands the
// start over to the running one and ends this process with exit code 0.
std::unique_ptr<Plugin> single_instance_plugin_init(SecondInstanceCallback callback);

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
