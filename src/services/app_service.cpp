// The app service (what the program reports about itself), events sent from the page, and the
// services that exist only in the permission tables (resources, tray).
#include "context/app_info.hpp"
#include "services/services.hpp"

#include <atomic>
#include <memory>
#include <stdexcept>

namespace rizu {

void register_app_service(CommandRegistry& registry, EmitFn emit) {
    auto value = [&registry](std::string_view command, json v) {
        registry.add("app", command, RunOn::Main, answering([v](ServiceCall&) { return v; }));
    };
    value("name", app_info::kName);
    value("version", app_info::kVersion);
    value("identifier", app_info::kIdentifier);
    value("shell_version", app_info::kShellVersion);
    value("bundle_type", nullptr);  // not run from an installer bundle
    value("supports_multiple_windows", false);
    value("register_listener", nullptr);  // nothing to listen to here
    value("remove_listener", nullptr);

    // Listeners live in the page; the id only pairs listen with unlisten.
    auto next_listener = std::make_shared<std::atomic<int>>(1);
    registry.add("event", "listen", RunOn::Main, answering([next_listener](ServiceCall& c) -> json {
        arg_string(c.args, c.command, "event");
        return (*next_listener)++;
    }));
    registry.add("event", "unlisten", RunOn::Main, answering([](ServiceCall&) { return json(nullptr); }));
    auto send = answering([emit = std::move(emit)](ServiceCall& c) -> json {
        std::string event = arg_string(c.args, c.command, "event");
        if (event.empty() || event.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                     "0123456789-/:_") != std::string::npos)
            throw std::runtime_error("invalid event name: " + event);
        const json* payload = lookup_arg(c.args, c.command, "payload", true);
        if (emit) emit(event, payload ? *payload : json(nullptr));
        return nullptr;
    });
    registry.add("event", "emit", RunOn::Main, send);
    registry.add("event", "emit_to", RunOn::Main, send);

    // No service hands out resources, so no id can be closed.
    registry.add("resources", "close", RunOn::Main, [](ServiceCall& c) {
        const json* rid = lookup_arg(c.args, c.command, "rid", true);
        throw std::runtime_error("resource id " + (rid ? rid->dump() : std::string("null")) + " is invalid");
    });
    registry.add("tray", "*", RunOn::Main, [](ServiceCall&) { throw std::runtime_error("plugin tray not found"); });
}

}  // namespace rizu
