// The router of service commands: judges every request against the permission tables, then
// hands it to its service. Blocking work (files, programs) runs on the thread pool; dialogs and
// window controls run on the main thread, where requests arrive.
#include "services/services.hpp"

#include "context/acl.hpp"
#include "context/app_info.hpp"
#include "platform/dialogs.hpp"
#include "services/fs_service.hpp"
#include "services/path_service.hpp"
#include "core/json_args.hpp"
#include "services/shell_service.hpp"
#include "platform/window_ops.hpp"

#include <atomic>
#include <exception>
#include <type_traits>

namespace rizu {
namespace {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs `body`; when it throws, answers with the text of what it threw.
template <typename Body>
void failing_into(const Responder& respond, Body&& body) {
    try {
        body();
    } catch (const ArgError& e) {
        respond(Answer::failure(e.text));
    } catch (const std::exception& e) {
        respond(Answer::failure(e.what()));
    }
}

// Runs `body` and answers with its value, or with the text of what it threw.
template <typename Body>
void answer_with(const Responder& respond, Body&& body) {
    failing_into(respond, [&] {
        if constexpr (std::is_same_v<decltype(body()), Answer>) {
            respond(body());
        } else {
            respond(Answer::success(body()));
        }
    });
}

std::vector<DialogFilter> read_filters(const json& options, std::string_view cmd) {
    std::vector<DialogFilter> out;
    auto it = options.find("filters");
    if (it == options.end() || it->is_null()) return out;
    if (!it->is_array()) throw arg_error(cmd, "options", "field filters: " + invalid_type(*it, "a sequence"));
    for (const auto& f : *it) {
        if (!f.is_object() || !f.value("name", json()).is_string() || !f.value("extensions", json()).is_array())
            throw arg_error(cmd, "options", "field filters: each filter needs a name and a list of extensions");
        DialogFilter filter{f["name"].get<std::string>(), {}};
        for (const auto& e : f["extensions"]) {
            if (!e.is_string()) throw arg_error(cmd, "options", "field filters: " + invalid_type(e, "a string"));
            filter.extensions.push_back(e.get<std::string>());
        }
        out.push_back(std::move(filter));
    }
    return out;
}

json size_json(WindowSize s) { return {{"width", s.width}, {"height", s.height}}; }
json point_json(WindowPoint p) { return {{"x", p.x}, {"y", p.y}}; }

json monitor_json(const std::optional<MonitorInfo>& m) {
    if (!m) return nullptr;
    return {{"name", optional_text_node(m->name)},
            {"size", size_json(m->size)},
            {"position", point_json(m->position)},
            {"workArea", {{"position", point_json(m->work_position)}, {"size", size_json(m->work_size)}}},
            {"scaleFactor", m->scale_factor}};
}

int read_int(const json& obj, std::string_view cmd, std::string_view key, const char* field) {
    auto it = obj.find(field);
    if (it == obj.end() || !it->is_number())
        throw arg_error(cmd, key, std::string("field ") + field + ": " +
                                      invalid_type(it == obj.end() ? json() : *it, "a number"));
    return static_cast<int>(it->get<double>());
}

class Router final : public PluginRouter {
public:
    explicit Router(ServiceEnv env) : env_(std::move(env)) {}

    void invoke(const std::string& window_label, const std::string& command, InvokeArgs args,
                Responder respond) override {
        // "plugin:<service>|<command>"
        auto bar = command.find('|');
        if (command.rfind("plugin:", 0) != 0 || bar == std::string::npos) {
            respond(Answer::failure(acl::not_allowed(command)));
            return;
        }
        auto permit = acl::judge(command, window_label, acl::ExecutionContext::Local);
        if (!permit) {
            respond(Answer::failure(acl::not_allowed(command)));
            return;
        }
        const std::string service = command.substr(7, bar - 7);
        const std::string name = command.substr(bar + 1);

        if (service == "fs") {
            background([permit = *permit, name, args = std::move(args), respond] {
                if (args.binary) {
                    answer_with(respond, [&] { return fs::serve_binary(name, args, permit); });
                } else {
                    answer_with(respond, [&] { return fs::serve(name, args, permit); });
                }
            });
        } else if (service == "shell" && name == "execute") {
            background([permit = *permit, args = std::move(args), respond] {
                answer_with(respond, [&] { return shell::execute(args, permit); });
            });
        } else if (service == "shell" && name == "open") {
            answer_with(respond, [&] { return shell::open(args, env_.opener); });
        } else if (service == "path") {
            answer_with(respond, [&] { return paths::serve(name, args); });
        } else if (service == "dialog") {
            dialog(name, args, respond);
        } else {
            answer_with(respond, [&] { return serve_main(service, name, args); });
        }
    }

private:
    void background(Task task) {
        if (env_.run_async) {
            env_.run_async(std::move(task));
        } else {
            task();
        }
    }

    void dialog(const std::string& name, const InvokeArgs& args, const Responder& respond) {
        failing_into(respond, [&] {
            if (!env_.dialogs) throw Failure("dialogs are not available");
            if (name == "message") {
                MessageRequest req;
                req.message = arg_string(args, name, "message");
                req.title = arg_opt_string(args, name, "title");
                req.kind = arg_opt_string(args, name, "kind").value_or("info");
                env_.dialogs->message(req, [respond](DialogResult r) {
                    respond(r.error.empty() ? Answer::success() : Answer::failure(r.error));
                });
                return;
            }
            json options = arg_opt_object(args, name, "options");
            auto finish = [respond](bool many) {
                return [respond, many](DialogResult r) {
                    if (!r.error.empty()) return respond(Answer::failure(r.error));
                    if (r.paths.empty()) return respond(Answer::success(nullptr));
                    respond(Answer::success(many ? json(r.paths) : json(r.paths.front())));
                };
            };
            if (name == "open") {
                OpenRequest req;
                req.title = option_string(options, name, "options", "title");
                req.directory = option_bool(options, name, "options", "directory").value_or(false);
                req.multiple = option_bool(options, name, "options", "multiple").value_or(false);
                req.filters = read_filters(options, name);
                req.default_path = option_string(options, name, "options", "defaultPath");
                env_.dialogs->open(req, finish(req.multiple));
            } else {
                SaveRequest req;
                req.title = option_string(options, name, "options", "title");
                req.filters = read_filters(options, name);
                req.default_path = option_string(options, name, "options", "defaultPath");
                env_.dialogs->save(req, finish(false));
            }
        });
    }

    json serve_main(const std::string& service, const std::string& name, const InvokeArgs& args) {
        if (service == "event") return event(name, args);
        if (service == "app") return app(name);
        if (service == "window") return window(name, args);
        if (service == "webview") return webview(name);
        if (service == "resources") {
            // No service hands out resources, so no id can be closed.
            const json* rid = lookup_arg(args, name, "rid", true);
            throw Failure("resource id " + (rid ? rid->dump() : std::string("null")) + " is invalid");
        }
        if (service == "tray") throw Failure("plugin tray not found");
        throw Failure(service + " " + name + " is not supported");
    }

    json event(const std::string& name, const InvokeArgs& args) {
        if (name == "listen") {
            // Listeners live in the page; the id only pairs listen with unlisten.
            arg_string(args, name, "event");
            return next_listener_++;
        }
        if (name == "unlisten") return nullptr;
        std::string event = arg_string(args, name, "event");
        if (event.empty() || event.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                     "0123456789-/:_") != std::string::npos)
            throw Failure("invalid event name: " + event);
        const json* payload = lookup_arg(args, name, "payload", true);
        if (env_.emit) env_.emit(event, payload ? *payload : json(nullptr));
        return nullptr;
    }

    json app(const std::string& name) {
        if (name == "name") return app_info::kName;
        if (name == "version") return app_info::kVersion;
        if (name == "identifier") return app_info::kIdentifier;
        if (name == "shell_version") return app_info::kShellVersion;
        if (name == "bundle_type") return nullptr;  // not run from an installer bundle
        if (name == "supports_multiple_windows") return false;
        return nullptr;  // register_listener, remove_listener: nothing to listen to here
    }

    WindowOps& window_ops() {
        if (!env_.window) throw Failure("the window is not available");
        return *env_.window;
    }

    json window(const std::string& name, const InvokeArgs& args) {
        if (auto label = arg_opt_string(args, name, "label"); label && *label != "main")
            throw Failure("window not found: " + *label);
        if (name == "get_all_windows") return json::array({"main"});
        if (name == "activity_name" || name == "scene_identifier")
            throw Failure("window " + name + " is not supported on this platform");
        WindowOps& w = window_ops();
        if (name == "set_title") return w.set_title(arg_string(args, name, "value")), nullptr;
        if (name == "set_size") {
            json v = arg_opt_object(args, name, "value");
            return w.set_size({read_int(v, name, "value", "width"), read_int(v, name, "value", "height")}), nullptr;
        }
        if (name == "set_position") {
            json v = arg_opt_object(args, name, "value");
            return w.set_position({read_int(v, name, "value", "x"), read_int(v, name, "value", "y")}), nullptr;
        }
        if (name == "minimize") return w.minimize(), nullptr;
        if (name == "maximize") return w.maximize(), nullptr;
        if (name == "internal_toggle_maximize") return w.toggle_maximize(), nullptr;
        if (name == "show") return w.show(), nullptr;
        if (name == "hide") return w.hide(), nullptr;
        if (name == "close") return w.close(), nullptr;
        if (name == "available_monitors") {
            json out = json::array();
            for (const auto& m : w.monitors()) out.push_back(monitor_json(m));
            return out;
        }
        if (name == "current_monitor") return monitor_json(w.current_monitor());
        if (name == "primary_monitor") return monitor_json(w.primary_monitor());
        if (name == "monitor_from_point") {
            return monitor_json(w.monitor_at({read_int(args.value, name, "x", "x"), read_int(args.value, name, "y", "y")}));
        }
        if (name == "cursor_position") return point_json(w.cursor_position());

        const WindowState s = w.state();
        if (name == "title") return s.title;
        if (name == "inner_position") return point_json(s.inner_position);
        if (name == "outer_position") return point_json(s.outer_position);
        if (name == "inner_size") return size_json(s.inner_size);
        if (name == "outer_size") return size_json(s.outer_size);
        if (name == "scale_factor") return s.scale_factor;
        if (name == "theme") return optional_text_node(s.theme);
        if (name == "is_maximized") return s.maximized;
        if (name == "is_minimized") return s.minimized;
        if (name == "is_fullscreen") return s.fullscreen;
        if (name == "is_focused") return s.focused;
        if (name == "is_visible") return s.visible;
        if (name == "is_decorated") return s.decorated;
        if (name == "is_resizable") return s.resizable;
        if (name == "is_maximizable") return s.maximizable;
        if (name == "is_minimizable") return s.minimizable;
        if (name == "is_closable") return s.closable;
        if (name == "is_enabled") return s.enabled;
        if (name == "is_always_on_top") return s.always_on_top;
        throw Failure("window " + name + " is not supported");
    }

    json webview(const std::string& name) {
        if (name == "get_all_webviews") return json::array({{{"label", "main"}, {"windowLabel", "main"}}});
        WindowOps& w = window_ops();
        if (name == "internal_toggle_devtools") return w.toggle_devtools(), nullptr;
        const WindowState s = w.state();
        if (name == "webview_position") return point_json({0, 0});  // fills the window
        if (name == "webview_size") return size_json(s.inner_size);
        throw Failure("webview " + name + " is not supported");
    }

    ServiceEnv env_;
    std::atomic<int> next_listener_{1};
};

}  // namespace

std::unique_ptr<PluginRouter> make_plugin_router(ServiceEnv env) {
    return std::make_unique<Router>(std::move(env));
}

}  // namespace rizu
