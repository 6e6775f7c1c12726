#include "shell/gtk/render_env.hpp"

#include <dirent.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/process.hpp"

namespace ovlen::shell {
namespace {

// Whether apply_rendering_environment() set GDK_GL (written before any other
// thread exists).
bool gdk_gl_applied = false;

// Sets the variable for this process only: programs it starts do not inherit it.
bool set_if_unset(const char* name, const char* value) {
  if (std::getenv(name) || ::setenv(name, value, 0) != 0) return false;
  withhold_from_children(name);
  return true;
}

bool has_drm_render_node() {
  DIR* dri = ::opendir("/dev/dri");
  if (!dri) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dri)) {
    if (std::strncmp(entry->d_name, "renderD", 7) == 0) {
      found = true;
      break;
    }
  }
  ::closedir(dri);
  return found;
}

}  // namespace

void apply_rendering_environment() {
  // GTK opens an OpenGL (GLX) display while it initialises, to choose a visual
  // fit for GL drawing; no widget of this program draws with GL.
  gdk_gl_applied = set_if_unset("GDK_GL", "disable");
  // Without accelerated compositing the web process's frames never travel as
  // DMA-BUF buffers; WebKit would open an EGL display in this process only to
  // find out whether they could.
  set_if_unset("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  // WebKit also opens an EGL display here to look up the DRM render node it
  // hands to the web process. Where the machine has none (no GPU, as under
  // Xvfb) the look-up finds nothing; naming a file that is no DRM device gives
  // the web process the same answer without the EGL display.
  if (!has_drm_render_node()) set_if_unset("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null");
}

void release_gtk_rendering_environment() {
  if (gdk_gl_applied) ::unsetenv("GDK_GL");
  gdk_gl_applied = false;
}

void apply_view_settings(WebKitSettings* settings) {
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Off by default in WebKitGTK; turned on by its identifier, which this
  // version of WebKit lists among its features.
  constexpr std::string_view kCustomFrameRate = "WebAnimationsCustomFrameRate";
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (webkit_feature_get_identifier(feature) == kCustomFrameRate) {
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
  }
  webkit_feature_list_unref(features);
}

}  // namespace ovlen::shell
