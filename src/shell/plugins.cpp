/*
 * Defines the three plug-ins the program adds to the shell and the factories that build them. The
 * single-instance plug-in takes an instance guard during initialize. It then either serves
 * handovers from later starts to its callback, or, as a second start, sends its working folder and
 * arguments to the running instance and ends the process. The updater plug-in claims the four
 * update commands and rejects each one. The process plug-in answers restart and exit through the
 * App it was initialised with.
 */
#include "shell/plugins.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "shell/single_instance.hpp"

namespace ovlen::shell {
namespace {

std::string current_dir() {
  char buffer[4096];
  // Gives an empty string when getcwd fails, for example when the path is longer than the buffer.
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
      // std::_Exit skips destructors and atexit handlers, so stdio buffers are flushed by hand
      // first.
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
    // The handler keeps a raw App pointer and its own copy of the callback, so the App must
    // outlive the guard's serving.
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

class UpdaterPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "updater"; }

  Status initialize(App& app) override {
    config_ = app.context().config.updater;
    return {};
  }

  bool handle(std::string_view command, Invocation& invocation) override {
    if (command == "check" || command == "download" || command == "install" || command == "download_and_install") {
      invocation.reject(kUpdaterUnavailable);
      return true;
    }
    return false;
  }

 private:
  UpdaterConfig config_;
};

class ProcessPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "process"; }

  Status initialize(App& app) override {
    app_ = &app;
    return {};
  }

  bool handle(std::string_view command, Invocation& invocation) override {
    if (command == "restart") {
      Status restarted = app_->restart();
      invocation.answer(restarted);
      return true;
    }
    if (command == "exit") {
      auto code = invocation.raw_arg("code");
      int exit_code = 0;
      // A missing code, or one for which as_i64 gives no value, leaves the exit code at 0.
      if (code && (*code)->as_i64()) exit_code = static_cast<int>(*(*code)->as_i64());
      // The answer is sent before exit is requested.
      invocation.resolve_null();
      app_->exit(exit_code);
      return true;
    }
    return false;
  }

 private:
  App* app_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> single_instance_plugin_init(SecondInstanceCallback callback) {
  return std::make_unique<SingleInstancePlugin>(std::move(callback));
}

std::unique_ptr<Plugin> UpdaterPluginBuilder::build() { return std::make_unique<UpdaterPlugin>(); }

std::unique_ptr<Plugin> process_plugin_init() { return std::make_unique<ProcessPlugin>(); }

}  // namespace ovlen::shell
