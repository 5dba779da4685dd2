// Keystroke -> painted pixels, black-box, through the X server: clicks into a rectangle of the
// screen, then types keys with XTest and times each one from the moment the key event is sent to
// the first change of the screen's pixels inside that rectangle (XDamage on the root window, which
// reports drawing into every window below it). Before each key it waits until the whole screen
// has been quiet for a while, so a late repaint of the previous key is not taken for this one.
//
//   rizu_keylat X Y W H COUNT [QUIET_MS] [QUIET_LIMIT_MS] [TIMEOUT_MS] [CLICK_X CLICK_Y KEYS]
//
// Prints one line per key: the latency in milliseconds, or "timeout". The caret must not blink
// (gtk-cursor-blink=false), or its blinking would count as a change.
//
// With CLICK_X CLICK_Y KEYS it times clicks instead: each round types KEYS (key names, comma
// separated, such as "space,a,dead_acute"; none for "-") with no pause, then clicks at CLICK_X,
// CLICK_Y and times the click to the first change inside the rectangle (which the page must
// paint when the press reaches it).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static int damage_base;
static int rx, ry, rw, rh;

// Waits up to `ms` for damage; 1 when some fell inside the rectangle (or anywhere, with `any`),
// 0 when the time ran out first.
static int wait_damage(Display* dpy, Damage damage, double ms, int any) {
    double end = now_ms() + ms;
    for (;;) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type != damage_base + XDamageNotify) continue;
            XDamageNotifyEvent* d = (XDamageNotifyEvent*)&ev;
            int x = d->area.x, y = d->area.y, w = d->area.width, h = d->area.height;
            if (any || (x < rx + rw && x + w > rx && y < ry + rh && y + h > ry)) return 1;
        }
        double left = end - now_ms();
        if (left <= 0) return 0;
        struct pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
        poll(&p, 1, left < 1 ? 1 : (int)left);
    }
}

// Waits until no damage at all for `quiet` ms (at most `limit` ms).
static void wait_quiet(Display* dpy, Damage damage, double quiet, double limit) {
    double end = now_ms() + limit;
    while (now_ms() < end && wait_damage(dpy, damage, quiet, 1)) {
    }
}

// A key code with nothing on it, given `sym` (a key the layout lacks, such as a dead key on a
// layout without them), as xdotool does; 0 when every key code is taken.
static KeyCode spare_key(Display* dpy, KeySym sym) {
    int min, max, per;
    XDisplayKeycodes(dpy, &min, &max);
    KeySym* map = XGetKeyboardMapping(dpy, (KeyCode)min, max - min + 1, &per);
    KeyCode found = 0;
    for (int code = max; code >= min && !found; code--) {
        int empty = 1;
        for (int k = 0; k < per; k++) empty &= map[(code - min) * per + k] == NoSymbol;
        if (empty) found = (KeyCode)code;
    }
    XFree(map);
    if (found) {
        XChangeKeyboardMapping(dpy, found, 1, &sym, 1);
        XSync(dpy, False);
    }
    return found;
}

// Prints the time from t0 to the first change inside the rectangle, or "timeout".
static void report(Display* dpy, Damage damage, double timeout, double t0) {
    if (wait_damage(dpy, damage, timeout, 0)) {
        printf("%.2f\n", now_ms() - t0);
    } else {
        printf("timeout\n");
    }
    fflush(stdout);
}

int main(int argc, char** argv) {
    if (argc < 6) {
        fprintf(stderr, "usage: %s X Y W H COUNT [QUIET_MS] [QUIET_LIMIT_MS] [TIMEOUT_MS] [CLICK_X CLICK_Y KEYS]\n", argv[0]);
        return 2;
    }
    rx = atoi(argv[1]), ry = atoi(argv[2]), rw = atoi(argv[3]), rh = atoi(argv[4]);
    int count = atoi(argv[5]);
    double quiet = argc > 6 ? atof(argv[6]) : 250;
    double quiet_limit = argc > 7 ? atof(argv[7]) : 3000;
    double timeout = argc > 8 ? atof(argv[8]) : 15000;
    const int clicks = argc > 11;
    KeySym names[64];
    KeyCode typed[64];
    int n_typed = 0;
    if (clicks && strcmp(argv[11], "-") != 0) {
        for (char* name = strtok(argv[11], ","); name && n_typed < 64; name = strtok(NULL, ",")) {
            names[n_typed] = XStringToKeysym(name);
            if (names[n_typed++] == NoSymbol) {
                fprintf(stderr, "no key named %s\n", name);
                return 2;
            }
        }
    }
    Display* dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "no display\n");
        return 1;
    }
    int error_base, ev, er, maj, min;
    if (!XDamageQueryExtension(dpy, &damage_base, &error_base) || !XTestQueryExtension(dpy, &ev, &er, &maj, &min)) {
        fprintf(stderr, "the X server lacks DAMAGE or XTEST\n");
        return 1;
    }
    Window root = DefaultRootWindow(dpy);
    Damage damage = XDamageCreate(dpy, root, XDamageReportRawRectangles);

    if (clicks) {
        for (int i = 0; i < n_typed; i++) {
            typed[i] = XKeysymToKeycode(dpy, names[i]);
            if (!typed[i]) typed[i] = spare_key(dpy, names[i]);
            if (!typed[i]) {
                fprintf(stderr, "a key of KEYS is on no key of this layout, and no key is free\n");
                return 2;
            }
        }
        // A first click there gives the window and the place the keys' focus.
        int cx = atoi(argv[9]), cy = atoi(argv[10]);
        XTestFakeMotionEvent(dpy, -1, cx, cy, 0);
        XTestFakeButtonEvent(dpy, 1, True, 0);
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XSync(dpy, False);
        for (int i = 0; i < count; i++) {
            wait_quiet(dpy, damage, quiet, quiet_limit);
            for (int k = 0; k < n_typed; k++) {
                XTestFakeKeyEvent(dpy, typed[k], True, 0);
                XTestFakeKeyEvent(dpy, typed[k], False, 0);
            }
            XFlush(dpy);
            double t0 = now_ms();
            XTestFakeButtonEvent(dpy, 1, True, 0);
            XTestFakeButtonEvent(dpy, 1, False, 0);
            XFlush(dpy);
            report(dpy, damage, timeout, t0);
        }
        XDamageDestroy(dpy, damage);
        XCloseDisplay(dpy);
        return 0;
    }

    // Focus follows the pointer without a window manager: put it in the rectangle and click.
    XTestFakeMotionEvent(dpy, -1, rx + rw / 2, ry + rh / 3, 0);
    XTestFakeButtonEvent(dpy, 1, True, 0);
    XTestFakeButtonEvent(dpy, 1, False, 0);
    XSync(dpy, False);
    wait_quiet(dpy, damage, 500, 20000);

    const char* letters = "etaoinshrdlu";
    for (int i = 0; i < count; i++) {
        KeyCode code = XKeysymToKeycode(dpy, XStringToKeysym((char[]){letters[i % 12], 0}));
        wait_quiet(dpy, damage, quiet, quiet_limit);
        double t0 = now_ms();
        XTestFakeKeyEvent(dpy, code, True, 0);
        XTestFakeKeyEvent(dpy, code, False, 0);
        XFlush(dpy);
        report(dpy, damage, timeout, t0);
    }
    XDamageDestroy(dpy, damage);
    XCloseDisplay(dpy);
    return 0;
}
