// The "single-instance" plug-in over the guard of single_instance.hpp.
#include "shell/gtk/single_instance_plugin.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "shell/gtk/single_instance.hpp"

namespace ovlen::shell {
namespace {

std::string current_dir() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(SecondInstanceCallback callback) : callback_(std::move(callback)) {}

  std::string_view name() const override { return "single-instance"; }

  Status initialize(App& app) override {
    const std::string& identifier = app.context().config.identifier;
    auto dir = instance_dir(app.env(), identifier);
    if (!dir) return {};  // no folder for the guard: run as the only instance
    const InstanceNames names = instance_names(*dir, identifier);
    if (guard_.acquire(names) == InstanceGuard::Role::second) {
      send_handover(names.socket_path, kHandoverKind, encode_handover(current_dir(), app.launch().argv));
      std::fflush(nullptr);
      std::_Exit(0);
    }
    serve(app);
    return {};
  }

  void release() override { guard_.release(); }

  void restore(App& app) override {
    const std::string& identifier = app.context().config.identifier;
    auto dir = instance_dir(app.env(), identifier);
    if (!dir) return;
    // Another start may have taken the guard in between; it then runs as the
    // instance that later starts hand over to, and this one goes on alone.
    if (guard_.acquire(instance_names(*dir, identifier)) == InstanceGuard::Role::running) serve(app);
  }

 private:
  void serve(App& app) {
    App* running = &app;
    SecondInstanceCallback callback = callback_;
    // Without a socket the guard still holds the lock; a later start then
    // finds no one to hand over to and ends quietly.
    (void)guard_.serve(nullptr, [running, callback](Handover handover) {
      if (callback) callback(*running, std::move(handover.args), std::move(handover.working_dir));
    });
  }

  SecondInstanceCallback callback_;
  InstanceGuard guard_;
};

}  // namespace

std::unique_ptr<Plugin> single_instance_plugin_init(SecondInstanceCallback callback) {
  return std::make_unique<SingleInstancePlugin>(std::move(callback));
}

}  // namespace ovlen::shell
