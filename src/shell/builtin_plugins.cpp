/*
 * Provides two built-in plug-ins, and each takes its needs from the App in initialize, which must
 * run before any handle call. The updater checks for a release on a spawned task, keeps the found
 * release in the shared resource table and gives the page its numeric rid. A later
 * download_and_install turns that rid back into the release and streams progress over the page's
 * channel until the end. The process plug-in answers restart with the App's restart status and
 * exit with an exit code.
 */
#include "shell/builtin_plugins.hpp"

#include <cstdint>

#include "platform/self_path.hpp"
#include "shell/channel.hpp"
#include "shell/resources.hpp"
#include "shell/runtime.hpp"
#include "shell/updater.hpp"

namespace ovlen::shell {
namespace {

class UpdaterPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "updater"; }

  Status initialize(App& app) override {
    settings_ = build_updater_settings(app.context().config.updater, app.context().package.version, app.env());
    current_version_ = app.context().config.version;
    resources_ = app.resources();
    return {};
  }

  bool handle(std::string_view command, Invocation& invocation) override {
    if (command == "check") {
      check(invocation);
      return true;
    }
    if (command == "download_and_install") {
      download_and_install(invocation);
      return true;
    }
    // The separate steps are still taken (true), so they get the one-step explanation rather than
    // the refusal given to unknown commands.
    if (command == "download" || command == "install") {
      invocation.reject(kUpdaterOneStep);
      return true;
    }
    return false;
  }

 private:
  void check(Invocation& invocation) {
    // The task captures copies of the settings, the version and the table pointer, so it reads no
    // member of the plug-in while it runs.
    spawn_command(std::move(invocation), [settings = settings_, current = current_version_,
                                          resources = resources_](Invocation& call) {
      auto found = check_for_update(settings);
      if (!found) return call.reject(found.error());
      // An empty result means there is no update to offer, so the page receives null and no
      // resource is stored.
      if (!*found) return call.resolve_null();
      auto release = std::make_shared<Release>(std::move(**found));
      // The page passes this rid back to download_and_install, which looks the release up again.
      const std::uint32_t rid = resources->add(release);
      call.resolve(update_record(rid, current, *release));
    });
  }

  void download_and_install(Invocation& invocation) {
    auto rid = invocation.u64_arg("rid");
    if (!rid) return invocation.reject(rid.error());
    auto channel = Channel::from_arg(invocation, "onEvent");
    if (!channel) return invocation.reject(channel.error());
    // Resource ids are 32-bit, so a larger rid such as 4294967296 skips the lookup and is rejected
    // as holding no update.
    std::shared_ptr<Release> release =
        *rid <= UINT32_MAX ? resources_->get<Release>(static_cast<std::uint32_t>(*rid)) : nullptr;
    if (!release) return invocation.reject("no update is held under rid " + std::to_string(*rid));
    spawn_command(std::move(invocation), [settings = settings_, release, events = *channel](Invocation& call) mutable {
      Status done;
      if (auto program = running_program_path()) {
        done = ovlen::shell::download_and_install(
            *release, settings, *program, [&events](const nlohmann::ordered_json& message) { events.send(message); });
      } else {
        done = program.failure();
      }
      // The end is sent whether the install succeeded or failed, so the page's channel always
      // closes before the call is answered.
      events.end();
      call.answer(done);
    });
  }

  UpdaterSettings settings_;
  std::string current_version_;
  std::shared_ptr<ResourceTable> resources_;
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
      // A missing code or one that is not an integer leaves the exit code at 0.
      if (code && (*code)->as_i64()) exit_code = static_cast<int>(*(*code)->as_i64());
      // The call is answered before exit is requested, so the page gets its reply before the
      // application ends.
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

std::unique_ptr<Plugin> UpdaterPluginBuilder::build() { return std::make_unique<UpdaterPlugin>(); }

std::unique_ptr<Plugin> process_plugin_init() { return std::make_unique<ProcessPlugin>(); }

}  // namespace ovlen::shell
