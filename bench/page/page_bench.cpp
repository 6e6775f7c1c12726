// What the page costs in the engine the program ships: the page built in
// "bench" mode, shown in a GTK 3 + WebKitGTK 4.1 window with the program's
// rendering settings (render_env, no accelerated compositing, the document
// viewer cache model, a secure custom scheme) under a private X server, with
// the page tests' stand-in of the bridge (ui/tests/browser/mock-bridge.js)
// answering a signed-in account and a hub view of synthetic products
// (ui/bench/products.js). For the motion switch on and off, in interleaved
// pairs, it prints
//   - idle: the CPU time per second of the web process's main thread, of the
//     whole web process and of this (the UI) process over a stretch with
//     nothing touched, then the long tasks per second over 5 s
//     (page_probe.js) and the gaps between 60 frames in a row (how soon the
//     page can draw again);
//   - hidden: the same CPU times while the window is hidden;
//   - during a job: 300 "hub-progress" events at 100 per second for one
//     product: the main-thread CPU time per event, the long tasks and the
//     longest, and the product-unit renders per event.
// Absolute figures depend on the machine; compare runs side by side.
//
// Usage: bench_page [pairs=3] [products=200] [idle_ms=10000]
//        bench_page --first-screen [runs=7] [settle_ms=4000]
//        bench_page --screens <folder> [products=200]
// The --first-screen form shows the sign-in screen instead and prints the
// web process's CPU time up to the load, in the second after it (the first
// drawing) and in the rest of the settle time (the screen just sitting there).
// The --screens form writes screenshots of the first screen (sign-in, both
// languages) and of the rack (top and middle, motion on and off) with every
// animation held at a few fixed times, to compare a change of the page
// before and after with `bench_page --compare <folder> <folder>`.
//
// For experiments: OVLEN_BENCH_STYLE (a user style sheet), OVLEN_BENCH_SCRIPT
// (run before the page's script), OVLEN_BENCH_FEATURES (WebKit feature ids,
// comma-separated, turned on), OVLEN_BENCH_MOTION (only "on" or "off") and
// OVLEN_BENCH_DIST (another page folder, such as the bench build of an older
// page; one without an assets folder is shown without waiting for units).
#include <cairo.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "shell/gtk/render_env.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1120;
constexpr int kHeight = 720;
constexpr int kEvents = 300;
constexpr int kEventGapMs = 10;
constexpr int kSettleMs = 3000;
constexpr int kHiddenMs = 5000;
constexpr int kWatchMs = 5000;  // long tasks while idle
constexpr int kFrames = 60;     // frame gaps while idle

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text of an ES module whose exports are plain functions, as a classic
// script that defines them.
std::string as_classic_script(std::string text) {
  for (std::size_t at = 0; (at = text.find("export function", at)) != std::string::npos;) text.erase(at, 7);
  return text;
}

// ---------------------------------------------------------------------------
// CPU time from /proc

double ticks_to_ms(double ticks) { return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK)); }

// Fields after the command name of a /proc stat file (field 3 is index 0).
std::vector<std::string> stat_fields(const std::string& path) {
  std::string line = read_text(path);
  std::vector<std::string> fields;
  const auto close_paren = line.rfind(')');
  if (close_paren == std::string::npos) return fields;
  std::istringstream rest(line.substr(close_paren + 2));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

double cpu_ms(const std::string& stat_path) {
  const auto fields = stat_fields(stat_path);
  if (fields.size() < 13) return 0;
  return ticks_to_ms(std::stod(fields[11]) + std::stod(fields[12]));
}

// The newest web process started by this process.
pid_t web_process() {
  pid_t newest = -1;
  double newest_start = -1;
  const std::string self = std::to_string(getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (read_text(entry.path() / "comm") != "WebKitWebProces\n") continue;
    const auto fields = stat_fields(entry.path() / "stat");
    if (fields.size() < 20 || fields[1] != self) continue;
    const double start = std::stod(fields[19]);
    if (start > newest_start) {
      newest_start = start;
      newest = std::stoi(name);
    }
  }
  return newest;
}

struct Cpu {
  double web_main = 0;  // the web process's main thread
  double web = 0;       // the whole web process
  double ui = 0;        // this process
};

Cpu cpu_now(pid_t web) {
  const std::string proc = "/proc/" + std::to_string(web);
  return {cpu_ms(proc + "/task/" + std::to_string(web) + "/stat"), cpu_ms(proc + "/stat"), cpu_ms("/proc/self/stat")};
}

Cpu operator-(const Cpu& a, const Cpu& b) { return {a.web_main - b.web_main, a.web - b.web, a.ui - b.ui}; }

// ---------------------------------------------------------------------------
// The window

struct Page {
  std::string dist;
  std::string start_script;  // probe, mock bridge and products, then the start
};

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* page = static_cast<const Page*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  const std::string file = page->dist + path;
  if (path.find("..") != std::string::npos || !fs::is_regular_file(file)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  static const std::map<std::string, const char*> kTypes = {
      {".html", "text/html"},  {".js", "text/javascript"}, {".css", "text/css"},   {".png", "image/png"},
      {".svg", "image/svg+xml"}, {".woff2", "font/woff2"}, {".woff", "font/woff"}, {".json", "application/json"}};
  const auto type = kTypes.find(fs::path(file).extension().string());
  gsize size = 0;
  gchar* bytes = nullptr;
  g_file_get_contents(file.c_str(), &bytes, &size, nullptr);
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size),
                                   type == kTypes.end() ? "application/octet-stream" : type->second);
  g_object_unref(stream);
}

gboolean wake(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

// Runs the main loop for `ms`.
void pump_for(int ms) {
  bool done = false;
  g_timeout_add(static_cast<guint>(ms), wake, &done);
  while (!done) g_main_context_iteration(nullptr, TRUE);
}

struct JsCall {
  bool done = false;
  std::string json;
  std::string error;
};

void on_js_done(GObject* view, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<JsCall*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) {
    char* json = jsc_value_to_json(value, 0);
    call->json = json ? json : "null";
    g_free(json);
    g_object_unref(value);
  } else {
    call->error = error ? error->message : "failed";
    if (error) g_error_free(error);
  }
  call->done = true;
}

// Runs the body of an async function in the page and waits for its value
// (JSON text); exits on a failure: a bench without its figures is no bench.
std::string run_js(WebKitWebView* view, const std::string& body) {
  JsCall call;
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_js_done, &call);
  while (!call.done) g_main_context_iteration(nullptr, TRUE);
  if (!call.error.empty()) {
    std::fprintf(stderr, "page script failed: %s\n  in: %.200s\n", call.error.c_str(), body.c_str());
    std::exit(1);
  }
  return call.json;
}

double json_number(const std::string& json, const std::string& key) {
  const auto at = json.find("\"" + key + "\":");
  return at == std::string::npos ? 0 : std::atof(json.c_str() + at + key.size() + 3);
}

// The numbers of a JSON array under `key` (flat, numbers only).
std::vector<double> json_numbers(const std::string& json, const std::string& key) {
  std::vector<double> values;
  auto at = json.find("\"" + key + "\":[");
  if (at == std::string::npos) return values;
  at += key.size() + 4;
  while (at < json.size() && json[at] != ']') {
    char* end = nullptr;
    values.push_back(std::strtod(json.c_str() + at, &end));
    at = static_cast<std::size_t>(end - json.c_str());
    if (at < json.size() && json[at] == ',') ++at;
  }
  return values;
}

class Window {
 public:
  Window(const Page& page, const std::string& data_dir) {
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", (data_dir + "/cache").c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context_, "ovlen", on_request, const_cast<Page*>(&page), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, "ovlen");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ovlen");

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new(page.start_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    if (const char* style = std::getenv("OVLEN_BENCH_STYLE")) {
      WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(style, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                WEBKIT_USER_STYLE_LEVEL_AUTHOR, nullptr, nullptr);
      webkit_user_content_manager_add_style_sheet(content, sheet);
      webkit_user_style_sheet_unref(sheet);
    }

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    ovlen::shell::apply_view_settings(settings);
    if (const char* features = std::getenv("OVLEN_BENCH_FEATURES")) {
      WebKitFeatureList* all = webkit_settings_get_all_features();
      for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(all, i);
        const std::string id = webkit_feature_get_identifier(feature);
        if (std::string(",") .append(features).append(",").find("," + id + ",") != std::string::npos) {
          webkit_settings_set_feature_enabled(settings, feature, TRUE);
        }
      }
      webkit_feature_list_unref(all);
    }

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                         content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer loaded) {
                       if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(loaded) = true;
                     }),
                     &loaded_);
    webkit_web_view_load_uri(view_, "ovlen://localhost/");
    gtk_widget_show_all(window_);
    while (!loaded_) g_main_context_iteration(nullptr, TRUE);
  }
  ~Window() {
    const pid_t web = web_process();
    gtk_widget_destroy(window_);
    g_object_unref(context_);
    // Waits for the web process to end, so that no run overlaps the next.
    const auto limit = Clock::now() + std::chrono::seconds(5);
    while (web > 0 && fs::exists("/proc/" + std::to_string(web) + "/task") && Clock::now() < limit) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(10000);
    }
  }
  WebKitWebView* view() const { return view_; }
  void set_visible(bool visible) { visible ? gtk_widget_show(window_) : gtk_widget_hide(window_); }

  // Writes what the view shows to a PNG file.
  bool snapshot(const std::string& path) {
    struct Shot {
      bool done = false;
      cairo_surface_t* surface = nullptr;
    } shot;
    webkit_web_view_get_snapshot(
        view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          auto* s = static_cast<Shot*>(data);
          s->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
          s->done = true;
        },
        &shot);
    while (!shot.done) g_main_context_iteration(nullptr, TRUE);
    if (!shot.surface) return false;
    const bool ok = cairo_surface_write_to_png(shot.surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(shot.surface);
    return ok;
  }

 private:
  WebKitWebContext* context_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool loaded_ = false;
};

// The script run before the page's own: the probe, the stand-in of the
// bridge with its answers, the local-storage settings.
std::string start_script(const std::string& motion, const std::string& language, bool signed_in, int products) {
  const std::string ui = OVLEN_UI_DIR;
  std::string script = read_text(OVLEN_PAGE_PROBE) + "\n";
  script += as_classic_script(read_text(ui + "/tests/browser/mock-bridge.js")) + "\n";
  script += as_classic_script(read_text(ui + "/bench/products.js")) + "\n";
  script += "localStorage.setItem('ovlen-hub-lang', '" + language + "');\n";
  script += "localStorage.setItem('ovlen-hub-motion', '" + motion + "');\n";
  script += "installMockBridge({";
  if (signed_in) {
    script += "account_load: { value: { schema: 1, email: 'bench@example.com', name: 'Bench', token: 't', "
              "method: 'email', created_by: 'Ovlen Hub' } },";
  } else {
    script += "account_load: { value: null },";
  }
  script += "account_ping: { value: null }, hub_load: { value: benchView(" + std::to_string(products) +
            ") }, 'plugin:updater|check': { value: null } });\n";
  if (const char* extra = std::getenv("OVLEN_BENCH_SCRIPT")) script += extra;
  return script;
}

// ---------------------------------------------------------------------------
// Figures

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct RunFigures {
  Cpu idle;    // per second
  Cpu hidden;  // per second
  double idle_long_per_s = 0;
  double idle_longest = 0;
  double frame_gap = 0;  // median, ms
  double frame_gap_longest = 0;
  std::string hidden_visibility;
  double event_main_ms = 0;  // the web process's main thread, per event
  double event_web_ms = 0;   // the whole web process, per event
  double flow_long = 0;
  double flow_longest = 0;
  double renders_per_event = 0;
};

RunFigures run_once(const std::string& motion, int products, int idle_ms, const std::string& data_dir) {
  const char* dist = std::getenv("OVLEN_BENCH_DIST");
  Page page{dist ? dist : OVLEN_PAGE_DIST, start_script(motion, "en", true, products)};
  Window window(page, data_dir);
  // A page folder without the page's assets (a trivial page) has no units.
  if (!dist || fs::exists(std::string(dist) + "/assets")) {
    run_js(window.view(), "return await window.__pageBench.ready(" + std::to_string(products) + ");");
  }
  pump_for(kSettleMs);
  const pid_t web = web_process();
  RunFigures f;

  // CPU time first, without the heartbeat (it costs a little itself), then
  // the long tasks.
  Cpu before = cpu_now(web);
  pump_for(idle_ms);
  Cpu spent = cpu_now(web) - before;
  const double seconds = idle_ms / 1000.0;
  f.idle = {spent.web_main / seconds, spent.web / seconds, spent.ui / seconds};
  const std::string idle = run_js(window.view(), "return await window.__pageBench.idle(" + std::to_string(kWatchMs) + ");");
  const auto idle_long = json_numbers(idle, "longTasks");
  f.idle_long_per_s = static_cast<double>(idle_long.size()) * 1000.0 / kWatchMs;
  f.idle_longest = idle_long.empty() ? 0 : *std::max_element(idle_long.begin(), idle_long.end());
  const auto gaps = json_numbers(run_js(window.view(), "return await window.__pageBench.frames(" +
                                                           std::to_string(kFrames) + ");"),
                                 "gaps");
  f.frame_gap = median(gaps);
  f.frame_gap_longest = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());

  before = cpu_now(web);
  const std::string flow = run_js(window.view(), "return await window.__pageBench.flow(" + std::to_string(kEvents) +
                                                     ", " + std::to_string(kEventGapMs) + ", 'bench-2');");
  spent = cpu_now(web) - before;
  f.event_main_ms = spent.web_main / kEvents;
  f.event_web_ms = spent.web / kEvents;
  const auto flow_long = json_numbers(flow, "longTasks");
  f.flow_long = static_cast<double>(flow_long.size());
  f.flow_longest = flow_long.empty() ? 0 : *std::max_element(flow_long.begin(), flow_long.end());
  f.renders_per_event = json_number(flow, "renders") / kEvents;

  // The job's line meter fades out; then the window is hidden, and measured
  // once what hiding starts is done.
  pump_for(2000);
  window.set_visible(false);
  pump_for(2000);
  before = cpu_now(web);
  pump_for(kHiddenMs);
  spent = cpu_now(web) - before;
  f.hidden = {spent.web_main * 1000.0 / kHiddenMs, spent.web * 1000.0 / kHiddenMs, spent.ui * 1000.0 / kHiddenMs};
  f.hidden_visibility = run_js(window.view(), "return document.visibilityState;");
  window.set_visible(true);
  return f;
}

int bench(int pairs, int products, int idle_ms, const std::string& data_dir) {
  std::printf("page in WebKitGTK %u.%u.%u with the program's rendering settings: %d products on \"all\", window %dx%d, "
              "idle %d ms (then long tasks over %d ms), job %d events every %d ms, hidden %d ms; %d pairs (motion on, "
              "off) in alternating order\n",
              webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version(), products, kWidth,
              kHeight, idle_ms, kWatchMs, kEvents, kEventGapMs, kHiddenMs, pairs);
  std::map<std::string, std::vector<RunFigures>> runs;
  for (int pair = 0; pair < pairs; ++pair) {
    for (int i = 0; i < 2; ++i) {
      const std::string motion = (pair % 2 == 0) == (i == 0) ? "on" : "off";
      if (const char* only = std::getenv("OVLEN_BENCH_MOTION"); only && motion != only) continue;
      const RunFigures f = run_once(motion, products, idle_ms, data_dir);
      runs[motion].push_back(f);
      std::printf(
          "pair %d, motion %-3s: idle: main thread %.0f ms/s, web process %.0f ms/s, UI process %.0f ms/s, long "
          "tasks %.1f/s (longest %.0f ms), frames every %.1f ms (longest %.0f ms); hidden (%s): web process %.0f "
          "ms/s, UI process %.0f ms/s; job: main thread %.2f ms per event, long tasks %.0f (longest %.0f ms), %.2f "
          "unit renders per event\n",
          pair + 1, motion.c_str(), f.idle.web_main, f.idle.web, f.idle.ui, f.idle_long_per_s, f.idle_longest,
          f.frame_gap, f.frame_gap_longest, f.hidden_visibility.c_str(), f.hidden.web, f.hidden.ui, f.event_main_ms,
          f.flow_long, f.flow_longest, f.renders_per_event);
      std::fflush(stdout);
    }
  }
  std::printf("\nmedians over %d runs each\n", pairs);
  for (const char* motion : {"on", "off"}) {
    const auto& r = runs[motion];
    auto med = [&](auto field) {
      std::vector<double> values;
      for (const auto& f : r) values.push_back(field(f));
      return median(values);
    };
    std::printf("motion %s:\n", motion);
    std::printf("  idle:   main thread %.0f ms/s, web process %.0f ms/s (%.1f %% of one core), UI process %.0f ms/s; "
                "long tasks %.1f per s (longest %.0f ms)\n",
                med([](auto& f) { return f.idle.web_main; }), med([](auto& f) { return f.idle.web; }),
                med([](auto& f) { return f.idle.web; }) / 10.0, med([](auto& f) { return f.idle.ui; }),
                med([](auto& f) { return f.idle_long_per_s; }), med([](auto& f) { return f.idle_longest; }));
    std::printf("  frames: every %.1f ms (median of the gaps between %d frames in a row; longest %.0f ms)\n",
                med([](auto& f) { return f.frame_gap; }), kFrames, med([](auto& f) { return f.frame_gap_longest; }));
    std::printf("  hidden: main thread %.0f ms/s, web process %.0f ms/s, UI process %.0f ms/s\n",
                med([](auto& f) { return f.hidden.web_main; }), med([](auto& f) { return f.hidden.web; }),
                med([](auto& f) { return f.hidden.ui; }));
    std::printf("  job:    main thread %.2f ms per event (web process %.2f ms), long tasks %.0f (longest %.0f ms), "
                "%.2f unit renders per event\n",
                med([](auto& f) { return f.event_main_ms; }), med([](auto& f) { return f.event_web_ms; }),
                med([](auto& f) { return f.flow_long; }), med([](auto& f) { return f.flow_longest; }),
                med([](auto& f) { return f.renders_per_event; }));
  }
  std::printf("goals with motion on: idle web process <= 10 %% of one core, no idle long task, no task over 50 ms "
              "during a job\n");
  return 0;
}

// ---------------------------------------------------------------------------
// The first screen

// The sign-in screen as a new user first sees it: the web process's CPU time
// from its start to the end of the load, in the first second after it and in
// the rest of `settle_ms` (at least 1000; what the window costs once it just
// sits there).
int first_screen(int runs, int settle_ms, const std::string& data_dir) {
  std::printf("first screen (signed out) in WebKitGTK %u.%u.%u with the program's rendering settings, window %dx%d; "
              "web process main thread CPU, then the whole web process's\n",
              webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version(), kWidth, kHeight);
  const char* dist = std::getenv("OVLEN_BENCH_DIST");
  std::vector<Cpu> load, first, rest;
  for (int run = 0; run < runs; ++run) {
    Page page{dist ? dist : OVLEN_PAGE_DIST, start_script("on", "en", false, 0)};
    Window window(page, data_dir);  // returns once the page has loaded
    const pid_t web = web_process();
    const Cpu loaded = cpu_now(web);
    pump_for(1000);
    const Cpu second = cpu_now(web);
    pump_for(settle_ms - 1000);
    load.push_back(loaded);
    first.push_back(second - loaded);
    rest.push_back(cpu_now(web) - second);
    std::printf("run %d: up to the load %.0f / %.0f ms, first second %.0f / %.0f ms, next %d ms %.0f / %.0f ms\n",
                run + 1, loaded.web_main, loaded.web, first.back().web_main, first.back().web, settle_ms - 1000,
                rest.back().web_main, rest.back().web);
    std::fflush(stdout);
  }
  auto med = [](const std::vector<Cpu>& cpu, double Cpu::*field) {
    std::vector<double> values;
    for (const auto& c : cpu) values.push_back(c.*field);
    return median(values);
  };
  std::printf("median of %d: up to the load %.0f / %.0f ms, first second %.0f / %.0f ms, next %d ms %.0f / %.0f ms\n",
              runs, med(load, &Cpu::web_main), med(load, &Cpu::web), med(first, &Cpu::web_main),
              med(first, &Cpu::web), settle_ms - 1000, med(rest, &Cpu::web_main), med(rest, &Cpu::web));
  return 0;
}

// ---------------------------------------------------------------------------
// Screenshots

// Holds every animation of the page at `seconds` after its start: style-sheet
// animations through their Web Animations objects, SVG animations through
// their time containers.
std::string hold_at(double seconds) {
  const std::string ms = std::to_string(seconds * 1000);
  return "for (const a of document.getAnimations()) { a.pause(); a.currentTime = " + ms +
         "; }\n"
         "for (const svg of document.querySelectorAll('svg')) { svg.pauseAnimations(); svg.setCurrentTime(" +
         std::to_string(seconds) +
         "); }\n"
         "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));\n"
         "return document.getAnimations().length;";
}

// Waits until the page's web fonts are in (document.fonts.ready alone may
// resolve before the first face has even been asked for).
constexpr const char* kFontsLoaded =
    "await new Promise((r) => { const t = () => document.fonts.status === 'loaded' && "
    "[...document.fonts].some((f) => f.status === 'loaded') ? r() : setTimeout(t, 50); t(); }); "
    "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 0;";

int screens(const std::string& folder, int products, const std::string& data_dir) {
  fs::create_directories(folder);
  int written = 0;
  auto shoot = [&](Window& window, const std::string& name) {
    const std::string path = folder + "/" + name + ".png";
    if (window.snapshot(path)) ++written;
    std::printf("%s\n", path.c_str());
  };
  for (const char* language : {"vi", "en"}) {
    Page page{OVLEN_PAGE_DIST, start_script("on", language, false, products)};
    Window window(page, data_dir);
    run_js(window.view(), "await new Promise((r) => { const t = () => document.querySelector('.welcome-card') ? "
                          "r() : setTimeout(t, 50); t(); }); " + std::string(kFontsLoaded));
    pump_for(1500);
    shoot(window, std::string("signin-") + language);
  }
  for (const char* motion : {"on", "off"}) {
    Page page{OVLEN_PAGE_DIST, start_script(motion, "en", true, products)};
    Window window(page, data_dir);
    run_js(window.view(), "return await window.__pageBench.ready(" + std::to_string(products) + ");");
    run_js(window.view(), kFontsLoaded);
    pump_for(1500);
    for (const char* where : {"top", "middle"}) {
      if (std::string(where) == "middle") {
        run_js(window.view(), "const s = document.querySelector('.rack-slots'); s.scrollTop = s.scrollHeight / 2; "
                              "return s.scrollTop;");
        pump_for(500);
      }
      for (double t : {0.3, 1.1, 2.05}) {
        run_js(window.view(), hold_at(t));
        pump_for(300);
        char name[64];
        std::snprintf(name, sizeof name, "rack-motion-%s-%s-%.2fs", motion, where, t);
        shoot(window, name);
      }
    }
  }
  return written > 0 ? 0 : 1;
}

// Compares the PNG files of the same name in two folders pixel by pixel.
int compare(const std::string& a, const std::string& b) {
  int differing_files = 0, files = 0;
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(a)) {
    if (entry.path().extension() == ".png") names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    ++files;
    cairo_surface_t* x = cairo_image_surface_create_from_png((a / name).c_str());
    cairo_surface_t* y = cairo_image_surface_create_from_png((fs::path(b) / name).c_str());
    long differing = -1;
    if (cairo_surface_status(x) == CAIRO_STATUS_SUCCESS && cairo_surface_status(y) == CAIRO_STATUS_SUCCESS &&
        cairo_image_surface_get_width(x) == cairo_image_surface_get_width(y) &&
        cairo_image_surface_get_height(x) == cairo_image_surface_get_height(y)) {
      differing = 0;
      const int w = cairo_image_surface_get_width(x), h = cairo_image_surface_get_height(x);
      for (int row = 0; row < h; ++row) {
        const auto* p = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(x) + row * cairo_image_surface_get_stride(x));
        const auto* q = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(y) + row * cairo_image_surface_get_stride(y));
        for (int col = 0; col < w; ++col) differing += p[col] != q[col];
      }
    }
    cairo_surface_destroy(x);
    cairo_surface_destroy(y);
    if (differing != 0) ++differing_files;
    std::printf("%-40s %s\n", name.c_str(),
                differing < 0 ? "missing or of another size"
                              : (differing == 0 ? "identical" : (std::to_string(differing) + " pixels differ").c_str()));
  }
  std::printf("%d of %d screenshots differ\n", differing_files, files);
  return differing_files == 0 && files > 0 ? 0 : 1;
}

// A private X server; its display number, or empty.
std::string start_xvfb(pid_t& server) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addclosefrom_np(&actions, 4);
  std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"};
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  if (posix_spawnp(&server, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) server = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string number;
  char c;
  while (server > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  close(fds[0]);
  return number;
}

}  // namespace

namespace {

// What the run leaves behind, removed at exit also when a page script
// failed (run_js exits).
pid_t running_xvfb = -1;
std::string bench_data_dir;

void clean_up() {
  if (!bench_data_dir.empty()) fs::remove_all(bench_data_dir);
  bench_data_dir.clear();
  if (running_xvfb > 0) {
    kill(running_xvfb, SIGTERM);
    waitpid(running_xvfb, nullptr, 0);
  }
  running_xvfb = -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--compare") return compare(args[1], args[2]);

  pid_t xvfb = -1;
  const std::string display = start_xvfb(xvfb);
  running_xvfb = xvfb;
  std::atexit(clean_up);
  if (display.empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  ::setenv("DISPLAY", (":" + display).c_str(), 1);
  ovlen::shell::apply_rendering_environment();
  gtk_parse_args(nullptr, nullptr);
  ovlen::shell::release_gtk_rendering_environment();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open display :%s\n", display.c_str());
    return 1;
  }
  char root_template[] = "/tmp/ovlen-page-bench-XXXXXX";
  const std::string data_dir = mkdtemp(root_template);
  bench_data_dir = data_dir;

  int status = 0;
  if (!args.empty() && args[0] == "--first-screen") {
    status = first_screen(args.size() > 1 ? std::atoi(args[1].c_str()) : 7,
                          args.size() > 2 ? std::max(std::atoi(args[2].c_str()), 1000) : 4000, data_dir);
  } else if (!args.empty() && args[0] == "--screens") {
    status = screens(args.size() > 1 ? args[1] : "screens", args.size() > 2 ? std::atoi(args[2].c_str()) : 200,
                     data_dir);
  } else {
    const int pairs = !args.empty() ? std::atoi(args[0].c_str()) : 3;
    const int products = args.size() > 1 ? std::atoi(args[1].c_str()) : 200;
    const int idle_ms = args.size() > 2 ? std::atoi(args[2].c_str()) : 10000;
    status = bench(pairs, products, idle_ms, data_dir);
  }
  return status;  // clean_up() runs at exit
}
