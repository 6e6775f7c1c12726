/*
 * Decodes PNG bytes into a tightly packed 8-bit RGBA pixel buffer with GdkPixbuf. A PNG loader
 * takes the bytes in one write. The resulting pixbuf gains an alpha channel when it has none. Its
 * rows are then copied without any padding GdkPixbuf may put after each row.
 */
#include "shell/gtk/icon.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace ovlen::shell {

Result<Icon> decode_png_icon(const unsigned char* data, std::size_t size) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  if (!loader) {
    std::string text = error ? error->message : "no PNG loader";
    g_clear_error(&error);
    return fail(text);
  }
  const bool written = gdk_pixbuf_loader_write(loader, data, size, &error);
  // Close runs even after a failed write so that the loader is finished. Its error is collected
  // only when the write succeeded, because after a failed write `error` is already set and must
  // not be overwritten.
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (!pixbuf) {
    std::string text = error ? error->message : "not a PNG image";
    g_clear_error(&error);
    g_object_unref(loader);
    return fail(text);
  }
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  g_object_unref(loader);
  if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba) != 8 || gdk_pixbuf_get_n_channels(rgba) != 4) {
    if (rgba) g_object_unref(rgba);
    return fail("unsupported PNG layout");
  }
  Icon icon;
  icon.width = gdk_pixbuf_get_width(rgba);
  icon.height = gdk_pixbuf_get_height(rgba);
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
  icon.rgba.reserve(static_cast<std::size_t>(icon.width) * icon.height * 4);
  for (int y = 0; y < icon.height; ++y) {
    const guchar* row = pixels + static_cast<std::size_t>(y) * stride;
    icon.rgba.insert(icon.rgba.end(), row, row + static_cast<std::size_t>(icon.width) * 4);
  }
  g_object_unref(rgba);
  return icon;
}

}  // namespace ovlen::shell
