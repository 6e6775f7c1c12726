/*
 * Builds the application and runs it. program_entry moves onto the main thread and calls run. run
 * registers the plugins, the shared Hub and the command handler on a builder, builds the app
 * context on a separate thread, then builds and runs the app. A start-up failure ends the process
 * with a message on the error stream, and the normal end leaves through std::_Exit with the event
 * loop's code.
 */
#include "lib/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "config/app_config.hpp"
#include "lib/dispatch.hpp"
#include "hub/hub.hpp"
#include "shell/fatal.hpp"
#include "shell/gtk/render_env.hpp"
#include "shell/gtk/single_instance_plugin.hpp"
#include "shell/builtin_plugins.hpp"
#include "shell/runtime.hpp"
#include "shell/thread.hpp"

namespace ovlen {

void program_entry(int argc, char** argv) {
  shell::start_main_thread([&] { run(shell::parse_launch_options(argc, argv)); });
}

Result<shell::AppContext> context_thread_body(const shell::AssetTable& assets) {
  // Starts as a blank failure; the try block or the catch always replaces it.
  Result<shell::AppContext> context = fail("");
  try {
    context = build_app_context(assets);
  } catch (...) {
    // An exception from building becomes an ordinary failure carrying the fault's text, so the
    // caller sees only one kind of error.
    context = fail(shell::internal_fault_text(std::current_exception()));
  }
  if (!context) {
    std::string report = shell::fatal_report(context.error()) + "\n";
    std::fwrite(report.data(), 1, report.size(), stderr);
  }
  return context;
}

void on_second_instance(shell::App& app, std::vector<std::string> args, std::string working_dir) {
  if (shell::Window* window = app.get_webview_window(kMainWindowLabel)) {
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
  }
  // A second start's arguments and folder carry no meaning for the program.
  args.clear();
  working_dir.clear();
}

void run(shell::LaunchOptions launch, RunObservers observers) {
  // Before any thread of ours starts and before GTK initialises.
  shell::apply_rendering_environment();
  shell::AppBuilder builder;
  builder.plugin(shell::single_instance_plugin_init(on_second_instance));
  builder.plugin(shell::UpdaterPluginBuilder().build());
  builder.plugin(shell::process_plugin_init());
  builder.manage(std::make_shared<Hub>());
  if (observers.on_command) {
    // The observer sees the command name first, then the command goes through the same
    // dispatch_command used when no observer is set.
    builder.invoke_handler([observe = std::move(observers.on_command)](shell::Invocation& invocation) {
      observe(invocation.command());
      return dispatch_command(invocation);
    });
  } else {
    builder.invoke_handler(dispatch_command);
  }

  // Stays empty when the thread body never ran; the check below treats that like a failed build.
  std::optional<Result<shell::AppContext>> context;
  const shell::AssetTable& assets = shell::embedded_assets();
  Status started = shell::run_on_thread(kContextThreadName, kContextThreadStack,
                                        [&] { context.emplace(context_thread_body(assets)); });
  if (!started) shell::fatal(std::string(kThreadStartFailure) + ": " + started.error());
  if (!context || !*context) {
    std::string line = std::string(kContextFailureLine) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(nullptr);
    // _Exit skips destructors and atexit handlers, so the C streams are flushed by hand just
    // before.
    std::_Exit(shell::kFatalExitCode);
  }

  auto app = builder.build(std::move(**context), std::move(launch));
  if (!app) shell::fatal(std::string(kRunFailure) + ": " + app.error());
  const int code = (*app)->run();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace ovlen
