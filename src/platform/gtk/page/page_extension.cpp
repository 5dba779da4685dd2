// Loaded by WebKit into the page's process (from the folder "page-extension" beside the program).
// It gives the page one function, rizuReleaseMemory(), which the page calls once a one-time peak
// is over (an image or PDF export): the process then gives back what it holds only for that peak.
//
// WebKit keeps much of what such a peak leaves (compiled code, style and font caches, freed
// memory of its allocators) until it is told that memory is short, which on a machine with memory
// to spare may be never: after a PDF export of a long document the process held ~60 MB more for
// the rest of the session. Its own release for that case is what runs here, once, when the page
// asks. The release is WebKit's internal entry point, found by name when this module loads; a
// WebKit without it gives the page no function (a collection alone gives nothing back).
#include <dlfcn.h>
#include <glib.h>
#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

namespace {

using Singleton = void* (*)();
using Release = void (*)(void* handler, bool critical, bool synchronous);

Singleton pressure_handler = nullptr;
Release release_memory = nullptr;
guint pending = 0;

// Runs once the page's script has returned (the release drops compiled code, which waits while a
// script runs), and once for any number of calls before it.
gboolean release_now(gpointer) {
    pending = 0;
    release_memory(pressure_handler(), /*critical=*/true, /*synchronous=*/true);
    return G_SOURCE_REMOVE;
}

void release_soon() {
    if (!pending) pending = g_idle_add_full(G_PRIORITY_LOW, release_now, nullptr, nullptr);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
    // The page itself only: the frames it makes (an export's copies of the preview) get nothing.
    if (!webkit_frame_is_main_frame(frame)) return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* function = jsc_value_new_function(context, "rizuReleaseMemory", G_CALLBACK(release_soon), nullptr,
                                                nullptr, G_TYPE_NONE, 0);
    jsc_context_set_value(context, "rizuReleaseMemory", function);
    g_object_unref(function);
    g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
    pressure_handler = reinterpret_cast<Singleton>(dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler9singletonEv"));
    release_memory = reinterpret_cast<Release>(
        dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler13releaseMemoryENS_8CriticalENS_11SynchronousE"));
    if (!pressure_handler || !release_memory) return;
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
}
