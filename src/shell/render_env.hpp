// Rendering back-end settings the program makes for its own start.
//
// The page is drawn without accelerated compositing (see the web view's
// settings), so nothing in this process draws with OpenGL. GTK and WebKit
// still open an OpenGL or EGL display at start unless told otherwise, which
// on a machine without a GPU loads Mesa's software driver with LLVM (under
// Xvfb: 26 MiB of this process's memory and about 200 ms of its start).
// These settings are environment variables that GTK and WebKit read once;
// they are set only when the user has not set them, and taken back once read
// so that programs started from here do not inherit them (WebKit's own
// helper processes, started in between, do).
#pragma once

namespace ovlen::shell {

// Sets the variables. Call first thing, while the process has no thread of
// its own yet and before GTK is initialised.
void apply_rendering_environment();

// Takes back what only GTK's initialisation reads (call right after it).
void release_gtk_rendering_environment();

// Takes back what WebKit reads when it starts its first web process (call
// once the first page load has been started).
void release_webkit_rendering_environment();

}  // namespace ovlen::shell
