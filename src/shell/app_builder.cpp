// The engine-free part of the application: launch options and the builder's
// lists. AppBuilder::build belongs to the backend (src/shell/gtk/app.cpp).
#include <algorithm>

#include "shell/app.hpp"

namespace ovlen::shell {

// Every argument is kept, a null entry as an empty string. The automation flag is looked for only
// after the program path, so a program path equal to the flag does not turn automation on.
LaunchOptions parse_launch_options(int argc, char** argv) {
  LaunchOptions options;
  for (int i = 0; i < argc; ++i) {
    options.argv.emplace_back(argv[i] ? argv[i] : "");
    if (i > 0 && options.argv.back() == kAutomationFlag) options.automation = true;
  }
  return options;
}

AppBuilder::AppBuilder() : states_(std::make_shared<StateRegistry>()) {}

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  // Removing by name before appending means a replaced plug-in moves to the end of the
  // initialisation order instead of keeping its old place.
  plugins_.erase(std::remove_if(plugins_.begin(), plugins_.end(),
                                [&](const auto& p) { return p->name() == plugin->name(); }),
                 plugins_.end());
  plugins_.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHook hook) {
  hook_ = std::move(hook);
  return *this;
}

std::vector<std::string> AppBuilder::plugin_names() const {
  std::vector<std::string> names;
  for (const auto& plugin : plugins_) names.emplace_back(plugin->name());
  return names;
}

}  // namespace ovlen::shell
