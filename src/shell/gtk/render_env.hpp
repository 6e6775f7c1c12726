// Rendering back-end settings the program makes for its own start.
//
// The page is drawn without accelerated compositing (see the web view's
// settings), so nothing in this process draws with OpenGL. GTK and WebKit
// still open an OpenGL or EGL display at start unless told otherwise, which
// on a machine without a GPU loads Mesa's software driver with LLVM (under
// Xvfb: 26 MiB of this process's memory and about 200 ms of its start).
// These settings are environment variables that GTK and WebKit read; they are
// set only when the user has not set them, and only while the process has no
// thread besides the main one: the environment is never changed once other
// threads may read it. GTK reads its variable before it starts any thread, so
// it is taken back then. WebKit reads its variables later, from its own
// threads, so they stay set; programs started from here do not inherit them
// (platform/process: withhold_from_children).
#pragma once

typedef struct _WebKitSettings WebKitSettings;

namespace ovlen::shell {

// Sets the variables. Call first thing, while the process has no thread of
// its own yet and before GTK is initialised.
void apply_rendering_environment();

// Takes back what only GTK reads (call once GTK has parsed its options, while
// the process still has no other thread).
void release_gtk_rendering_environment();

// The web view's settings that decide how the page is drawn: no accelerated
// compositing (the web process needs about half the memory: measured under
// Xvfb, 390 MB against 240 MB for the process tree), so every frame of a
// running animation is painted on the web process's main thread; and Web
// Animations' frame rate, with which the page draws its slow animations at
// fewer frames per second (the pixels at a given time stay the same).
void apply_view_settings(WebKitSettings* settings);

}  // namespace ovlen::shell
