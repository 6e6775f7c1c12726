#include "shell/render_env.hpp"

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace ovlen::shell {
namespace {

// What apply_rendering_environment() set (written before any other thread
// exists, read-only afterwards).
struct Applied {
  bool gdk_gl = false;
  bool dmabuf_renderer = false;
  bool render_device = false;
};
Applied applied;

bool set_if_unset(const char* name, const char* value) {
  if (std::getenv(name)) return false;
  return ::setenv(name, value, 0) == 0;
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
  applied.gdk_gl = set_if_unset("GDK_GL", "disable");
  // Without accelerated compositing the web process's frames never travel as
  // DMA-BUF buffers; WebKit would open an EGL display in this process only to
  // find out whether they could.
  applied.dmabuf_renderer = set_if_unset("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  // WebKit also opens an EGL display here to look up the DRM render node it
  // hands to the web process. Where the machine has none (no GPU, as under
  // Xvfb) the look-up finds nothing; naming a file that is no DRM device gives
  // the web process the same answer without the EGL display.
  if (!has_drm_render_node()) applied.render_device = set_if_unset("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null");
}

void release_gtk_rendering_environment() {
  if (applied.gdk_gl) ::unsetenv("GDK_GL");
  applied.gdk_gl = false;
}

std::vector<std::string> child_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    if ((applied.dmabuf_renderer && text.starts_with("WEBKIT_DISABLE_DMABUF_RENDERER=")) ||
        (applied.render_device && text.starts_with("WEBKIT_WEB_RENDER_DEVICE_FILE=")) ||
        (applied.gdk_gl && text.starts_with("GDK_GL="))) {
      continue;
    }
    entries.emplace_back(text);
  }
  return entries;
}

}  // namespace ovlen::shell
