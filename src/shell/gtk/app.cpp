// The application on GTK and its build: plug-ins, shared state, the event
// loop, restart and the main-loop hand-off. The windows are in window.cpp, the
// page bridge in the core (shell/bridge.cpp).
#include <gtk/gtk.h>
#include <spawn.h>
#include <unistd.h>

#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/self_path.hpp"
#include "shell/fatal.hpp"
#include "shell/gtk/app_impl.hpp"
#include "shell/gtk/main_loop.hpp"
#include "shell/gtk/render_env.hpp"

namespace ovlen::shell {

// ---------------------------------------------------------------------------
// Main-loop hand-off

namespace {

gboolean run_function_once(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  try {
    (*fn)();
  } catch (...) {
  }
  return G_SOURCE_REMOVE;
}

void delete_function(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_main(std::function<void()> fn) {
  // Like g_main_context_invoke, except that a thread other than the loop's
  // never runs `fn` itself, even when the loop is not running at the moment.
  GMainContext* context = g_main_context_default();
  if (g_main_context_is_owner(context)) {
    try {
      fn();
    } catch (...) {
    }
    return;
  }
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_function_once, new std::function<void()>(std::move(fn)), delete_function);
  g_source_attach(source, context);
  g_source_unref(source);
}

// ---------------------------------------------------------------------------
// App

namespace {

class AppHandleImpl final : public AppHandle {
 public:
  AppHandleImpl(App* app, std::string identifier, const Env& env)
      : app_(app), identifier_(std::move(identifier)), env_(env) {}

  const std::string& identifier() const override { return identifier_; }
  Result<std::string> app_data_dir() const override {
    auto roaming = roaming_data_dir(env_);
    if (!roaming) return roaming.failure();
    return join_path(*roaming, identifier_);
  }
  void emit(std::string event, std::string payload_json) override {
    app_->emit(std::move(event), std::move(payload_json));
  }
  void set_focus(std::string label) override {
    App* app = app_;
    run_on_main([app, label = std::move(label)] {
      if (Window* window = app->get_webview_window(label)) (void)window->set_focus();
    });
  }

 private:
  App* app_;
  std::string identifier_;
  const Env& env_;
};

}  // namespace

WebApp::WebApp(std::unique_ptr<AppImpl> impl) : impl_(std::move(impl)) { impl_->owner = this; }

WebApp::~WebApp() {
  for (auto& plugin : impl_->plugins) plugin->release();
  if (impl_->loop) g_main_loop_unref(impl_->loop);
}

int WebApp::run() {
  impl_->create_web_context();
  for (const WindowConfig& config : impl_->context.config.windows) {
    if (Status created = impl_->create_window(config); !created) {
      fatal("failed to create the window " + config.label + ": " + created.error());
    }
  }
  if (impl_->windows.empty()) return 0;
  g_main_loop_run(impl_->loop);
  return impl_->exit_code;
}

void WebApp::exit(int code) {
  impl_->exit_code = code;
  if (impl_->loop) g_main_loop_quit(impl_->loop);
}

Status WebApp::restart() {
  // After a self-update this is the new program file.
  auto program = running_program_path();
  if (!program) return program.failure();
  char* self = program->data();

  for (auto& plugin : impl_->plugins) plugin->release();

  std::vector<char*> argv;
  for (std::string& arg : impl_->launch.argv) argv.push_back(arg.data());
  if (argv.empty()) argv.push_back(self);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  std::vector<std::string> environment = child_environment();
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  int error = posix_spawn(&pid, self, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    // This program runs on: it takes the guard back, so that a later start
    // still hands over to it.
    for (auto& plugin : impl_->plugins) plugin->restore(*this);
    return fail(os_error_text(error));
  }
  exit(0);
  return {};
}

const AppContext& WebApp::context() const { return impl_->context; }
const LaunchOptions& WebApp::launch() const { return impl_->launch; }
const Env& WebApp::env() const { return *impl_->env; }
std::shared_ptr<AppHandle> WebApp::handle() const { return impl_->handle; }
std::shared_ptr<ResourceTable> WebApp::resources() const { return impl_->resources; }

Window* WebApp::get_webview_window(std::string_view label) { return impl_->find_web_window(label); }

void WebApp::emit(std::string event, std::string payload_json) {
  AppImpl* impl = impl_.get();
  run_on_main([impl, event = std::move(event), payload = std::move(payload_json)] {
    impl->bridge->deliver_event(event, payload);
  });
}

// ---------------------------------------------------------------------------
// Builder

Result<std::unique_ptr<App>> AppBuilder::build(AppContext context, LaunchOptions launch, const Env& env) {
  // GTK reads its rendering settings while it parses its options, before it
  // opens the display or starts a thread: what only GTK reads can be taken
  // back at once.
  gtk_parse_args(nullptr, nullptr);
  release_gtk_rendering_environment();

  auto impl = std::make_unique<AppImpl>();
  impl->context = std::move(context);
  impl->launch = std::move(launch);
  impl->env = &env;
  impl->plugins = std::move(plugins_);
  impl->states = std::move(states_);
  impl->hook = std::move(hook_);
  impl->loop = g_main_loop_new(nullptr, FALSE);
  auto app = std::make_unique<WebApp>(std::move(impl));
  AppImpl& parts = app->impl();
  parts.handle = std::make_shared<AppHandleImpl>(app.get(), parts.context.config.identifier, env);
  parts.bridge = std::make_shared<Bridge>(
      Bridge::Parts{&parts.context, &parts.plugins, &parts.hook, parts.handle, parts.states, &parts, parts.resources});

  // The single-instance guard comes first and needs no display: a second
  // start hands over and ends even where no display can be opened.
  for (auto& plugin : parts.plugins) {
    if (Status status = plugin->initialize(*app); !status) {
      return fail("plug-in " + std::string(plugin->name()) + " failed to initialise: " + status.error());
    }
  }

  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    std::string name = display && *display ? display : (wayland && *wayland ? wayland : "");
    return fail(name.empty() ? "cannot open display: no display is set" : "cannot open display " + name);
  }
  return std::unique_ptr<App>(std::move(app));
}

}  // namespace ovlen::shell
