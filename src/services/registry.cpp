/*
 * Routes each request to its handler and turns thrown errors into answers. A plugin call must pass
 * the permission tables before its handler is looked up; a program command goes straight to the
 * lookup. The handler then runs here or is handed to the pool, inside the same error wrapper
 * either way.
 */
#include "services/registry.hpp"

#include <exception>
#include <memory>

namespace rizu {

namespace {
std::string plugin_key(std::string_view service, std::string_view command) {
    return "plugin:" + std::string(service) + "|" + std::string(command);
}
}  // namespace

// A body that throws after it has answered would cause a second answer, so handlers should respond
// last.
void answer_errors(const Responder& respond, const std::function<void()>& body) {
    try {
        body();
    } catch (const ArgError& e) {
        respond(Answer::failure(e.text));
    } catch (const std::exception& e) {
        respond(Answer::failure(e.what()));
    }
}

CommandRegistry::CommandRegistry(std::function<void(Task)> run_async) : run_async_(std::move(run_async)) {}

void CommandRegistry::add(std::string_view service, std::string_view command, RunOn where, Handler handler) {
    // Registering the same name again replaces the earlier handler.
    entries_.insert_or_assign(plugin_key(service, command), Entry{where, std::move(handler)});
}

void CommandRegistry::add_program_command(std::string_view name, RunOn where, Handler handler) {
    entries_.insert_or_assign(std::string(name), Entry{where, std::move(handler)});
}

const CommandRegistry::Entry* CommandRegistry::find(const CommandName& name) const {
    // An exact name wins over the service's "*" entry, whatever the order of registration.
    if (auto it = entries_.find(name.full); it != entries_.end()) return &it->second;
    if (!name.plugin || name.service.empty()) return nullptr;
    auto any = entries_.find(plugin_key(name.service, "*"));
    return any == entries_.end() ? nullptr : &any->second;
}

bool CommandRegistry::handles(const CommandName& name) const { return find(name) != nullptr; }

void CommandRegistry::invoke(const std::string& window_label, const std::string& name, InvokeArgs args,
                             Responder respond) {
    const CommandName parsed(name);
    acl::Permit permit;
    if (parsed.plugin) {
        // Judged before the lookup, so a forbidden command gets the same refusal whether or not a
        // handler exists.
        auto judged = acl::judge(parsed, window_label, acl::ExecutionContext::Local);
        if (!judged) return respond(Answer::failure(acl::not_allowed(name)));
        permit = std::move(*judged);
    }
    const Entry* entry = find(parsed);
    if (!entry) {
        // Granted by the tables but served by no service, or a name of no table.
        return respond(Answer::failure(parsed.plugin ? std::string(parsed.service) + " " +
                                                           std::string(parsed.command) + " is not supported"
                                                     : command_not_found(name)));
    }
    // The call is shared with the task because a pool handler may run after invoke() has returned.
    // `respond` is moved in here, so later errors must be answered through call->respond.
    auto call = std::make_shared<ServiceCall>(ServiceCall{window_label, std::string(parsed.command),
                                                          std::move(args), std::move(permit), std::move(respond)});
    auto run = [call, handler = entry->handler] { answer_errors(call->respond, [&] { handler(*call); }); };
    // Without a pool runner, even a Pool handler runs on this thread, before invoke() returns.
    if (entry->where == RunOn::Pool && run_async_) {
        run_async_(std::move(run));
    } else {
        run();
    }
}

}  // namespace rizu
