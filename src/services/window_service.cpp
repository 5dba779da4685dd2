// The window and webview services: the main window's controls and state, through WindowOps.
// Runs on the main thread, where the window lives.
#include "core/json_args.hpp"
#include "platform/window_ops.hpp"
#include "services/services.hpp"

#include <stdexcept>

namespace rizu {
namespace {

json size_json(WindowSize s) { return {{"width", s.width}, {"height", s.height}}; }
json point_json(WindowPoint p) { return {{"x", p.x}, {"y", p.y}}; }

// An empty optional becomes a JSON null, so current_monitor, primary_monitor and
// monitor_from_point can answer that there is no monitor without failing the command.
json monitor_json(const std::optional<MonitorInfo>& m) {
    if (!m) return nullptr;
    return {{"name", optional_text_node(m->name)},
            {"size", size_json(m->size)},
            {"position", point_json(m->position)},
            {"workArea", {{"position", point_json(m->work_position)}, {"size", size_json(m->work_size)}}},
            {"scaleFactor", m->scale_factor}};
}

// Looks up `field` in `obj` and throws an argument error when it is missing or not a number; `cmd`
// and `key` serve the error text alone. A missing field is reported the way a JSON null in its
// place would be.
int read_int(const json& obj, std::string_view cmd, std::string_view key, const char* field) {
    auto it = obj.find(field);
    if (it == obj.end() || !it->is_number())
        throw arg_error(cmd, key, std::string("field ") + field + ": " +
                                      invalid_type(it == obj.end() ? json() : *it, "a number"));
    // Fractions are accepted and cut toward zero: 800.7 gives 800 and -3.9 gives -3.
    return static_cast<int>(it->get<double>());
}

using Control = json (*)(WindowOps& w, const ServiceCall& c);
using Reading = json (*)(const WindowState& s);

// Commands that act on the live window or ask it something beyond its state. The lambdas capture
// nothing, which lets them be stored as plain function pointers; a new entry needs no other
// change, since register_window_service walks the whole table. In the one-line entries the comma
// runs the call first and then yields null as the answer.
const std::pair<std::string_view, Control> kControls[] = {
    {"set_title", [](WindowOps& w, const ServiceCall& c) -> json {
         w.set_title(arg_string(c.args, c.command, "value"));
         return nullptr;
     }},
    {"set_size", [](WindowOps& w, const ServiceCall& c) -> json {
         json v = arg_opt_object(c.args, c.command, "value");
         // Both fields are read before set_size is called, so a bad height leaves the window
         // untouched even when the width is good.
         w.set_size({read_int(v, c.command, "value", "width"), read_int(v, c.command, "value", "height")});
         return nullptr;
     }},
    {"set_position", [](WindowOps& w, const ServiceCall& c) -> json {
         json v = arg_opt_object(c.args, c.command, "value");
         // No lower bound is applied here, so a negative coordinate such as x = -1920 goes through
         // as it is.
         w.set_position({read_int(v, c.command, "value", "x"), read_int(v, c.command, "value", "y")});
         return nullptr;
     }},
    {"minimize", [](WindowOps& w, const ServiceCall&) -> json { return w.minimize(), nullptr; }},
    {"maximize", [](WindowOps& w, const ServiceCall&) -> json { return w.maximize(), nullptr; }},
    {"internal_toggle_maximize", [](WindowOps& w, const ServiceCall&) -> json { return w.toggle_maximize(), nullptr; }},
    {"show", [](WindowOps& w, const ServiceCall&) -> json { return w.show(), nullptr; }},
    {"hide", [](WindowOps& w, const ServiceCall&) -> json { return w.hide(), nullptr; }},
    {"close", [](WindowOps& w, const ServiceCall&) -> json { return w.close(), nullptr; }},
    {"available_monitors", [](WindowOps& w, const ServiceCall&) -> json {
         // Starts as an array, not null, so that having no monitors answers [].
         json out = json::array();
         for (const auto& m : w.monitors()) out.push_back(monitor_json(m));
         return out;
     }},
    {"current_monitor", [](WindowOps& w, const ServiceCall&) -> json { return monitor_json(w.current_monitor()); }},
    {"primary_monitor", [](WindowOps& w, const ServiceCall&) -> json { return monitor_json(w.primary_monitor()); }},
    {"monitor_from_point", [](WindowOps& w, const ServiceCall& c) -> json {
         // Here x and y stand directly among the arguments, not inside "value", so each name
         // serves as both the key and the field.
         return monitor_json(
             w.monitor_at({read_int(c.args.value, c.command, "x", "x"), read_int(c.args.value, c.command, "y", "y")}));
     }},
    {"cursor_position", [](WindowOps& w, const ServiceCall&) -> json { return point_json(w.cursor_position()); }},
};

// Commands that pick one value out of a WindowState. They are not handed WindowOps, so anything
// that must ask the window itself belongs in kControls.
const std::pair<std::string_view, Reading> kReadings[] = {
    {"title", [](const WindowState& s) -> json { return s.title; }},
    {"inner_position", [](const WindowState& s) -> json { return point_json(s.inner_position); }},
    {"outer_position", [](const WindowState& s) -> json { return point_json(s.outer_position); }},
    {"inner_size", [](const WindowState& s) -> json { return size_json(s.inner_size); }},
    {"outer_size", [](const WindowState& s) -> json { return size_json(s.outer_size); }},
    {"scale_factor", [](const WindowState& s) -> json { return s.scale_factor; }},
    {"theme", [](const WindowState& s) -> json { return optional_text_node(s.theme); }},
    {"is_maximized", [](const WindowState& s) -> json { return s.maximized; }},
    {"is_minimized", [](const WindowState& s) -> json { return s.minimized; }},
    {"is_fullscreen", [](const WindowState& s) -> json { return s.fullscreen; }},
    {"is_focused", [](const WindowState& s) -> json { return s.focused; }},
    {"is_visible", [](const WindowState& s) -> json { return s.visible; }},
    {"is_decorated", [](const WindowState& s) -> json { return s.decorated; }},
    {"is_resizable", [](const WindowState& s) -> json { return s.resizable; }},
    {"is_maximizable", [](const WindowState& s) -> json { return s.maximizable; }},
    {"is_minimizable", [](const WindowState& s) -> json { return s.minimizable; }},
    {"is_closable", [](const WindowState& s) -> json { return s.closable; }},
    {"is_enabled", [](const WindowState& s) -> json { return s.enabled; }},
    {"is_always_on_top", [](const WindowState& s) -> json { return s.always_on_top; }},
};

}  // namespace

// The registered commands keep `window` without owning it, so it must outlive the registry. It may
// be null: registration still succeeds, and the commands that need the window fail one by one when
// they are called.
void register_window_service(CommandRegistry& registry, WindowOps* window) {
    auto ops = [window]() -> WindowOps& {
        if (!window) throw std::runtime_error("the window is not available");
        return *window;
    };
    // Every window command names the one window, "main", when it names one.
    auto add = [&registry](std::string_view command, auto body) {
        // `body` is copied into the registered handler, which runs after this function has
        // returned.
        registry.add("window", command, RunOn::Main, answering([body](ServiceCall& c) -> json {
            // Checked before `body` runs: no label or "main" goes on, while "settings" throws and
            // leaves the window untouched.
            if (auto label = arg_opt_string(c.args, c.command, "label"); label && *label != "main")
                throw std::runtime_error("window not found: " + *label);
            return body(c);
        }));
    };
    add("get_all_windows", [](ServiceCall&) { return json::array({"main"}); });
    // These two fail whenever they are called, but only after the label check in `add`, so a wrong
    // label is still reported as a window not found.
    for (std::string_view name : {"activity_name", "scene_identifier"}) {
        add(name, [](ServiceCall& c) -> json {
            throw std::runtime_error("window " + c.command + " is not supported on this platform");
        });
    }
    for (const auto& [name, control] : kControls) {
        // ops() is evaluated before `control` starts, so a missing window is reported ahead of bad
        // arguments.
        add(name, [ops, control](ServiceCall& c) { return control(ops(), c); });
    }
    for (const auto& [name, reading] : kReadings) {
        // state() is asked afresh for each command, so two readings in a row can come from
        // different moments.
        add(name, [ops, reading](ServiceCall&) { return reading(ops().state()); });
    }

    // The webview commands go to the registry directly, past `add`, so the label check does not
    // apply to them.
    registry.add("webview", "get_all_webviews", RunOn::Main, answering([](ServiceCall&) {
        return json::array({{{"label", "main"}, {"windowLabel", "main"}}});
    }));
    // json(nullptr) gives the lambda the return type json; a bare nullptr would make it
    // std::nullptr_t.
    registry.add("webview", "internal_toggle_devtools", RunOn::Main,
                 answering([ops](ServiceCall&) { return ops().toggle_devtools(), json(nullptr); }));
    registry.add("webview", "webview_position", RunOn::Main, answering([ops](ServiceCall&) {
        // Called for its check alone: without a window the command fails rather than answering 0,
        // 0.
        ops();
        return point_json({0, 0});  // fills the window
    }));
    // Agrees with webview_position: a web view that fills the window has the window's inner size.
    registry.add("webview", "webview_size", RunOn::Main,
                 answering([ops](ServiceCall&) { return size_json(ops().state().inner_size); }));
}

}  // namespace rizu
