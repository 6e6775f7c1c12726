// The single-instance guard as a plug-in of the shell.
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

}  // namespace ovlen::shell
