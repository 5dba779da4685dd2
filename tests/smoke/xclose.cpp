// Test helper: finds the top-level X11 window of a process and asks it to close the way a
// window manager does (a WM_DELETE_WINDOW client message), so the program sees a close request.
//
//   rizu_xclose wait  <pid> [seconds]   exits 0 once the process shows a mapped window
//   rizu_xclose close <pid> [seconds]   waits for that window, then asks it to close
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

long window_pid(Display* d, Window w, Atom pid_atom) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        if (count == 1 && format == 32) pid = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    return pid;
}

Window find_window(Display* d, Window root, long pid, Atom pid_atom) {
    Window root_ret, parent, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (!XQueryTree(d, root, &root_ret, &parent, &children, &n)) return 0;
    for (unsigned int i = 0; i < n && !found; ++i) {
        XWindowAttributes attrs;
        if (window_pid(d, children[i], pid_atom) == pid && XGetWindowAttributes(d, children[i], &attrs) &&
            attrs.map_state == IsViewable) {
            found = children[i];
        }
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || (std::strcmp(argv[1], "wait") != 0 && std::strcmp(argv[1], "close") != 0)) {
        std::fprintf(stderr, "usage: rizu_xclose wait|close <pid> [seconds]\n");
        return 2;
    }
    long pid = std::atol(argv[2]);
    double seconds = argc > 3 ? std::atof(argv[3]) : 30;
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "rizu_xclose: cannot open display\n");
        return 1;
    }
    Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    Window w = 0;
    while (!(w = find_window(d, DefaultRootWindow(d), pid, pid_atom))) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "rizu_xclose: no window of process %ld\n", pid);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (std::strcmp(argv[1], "close") == 0) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &ev);
        XFlush(d);
    }
    XCloseDisplay(d);
    return 0;
}
