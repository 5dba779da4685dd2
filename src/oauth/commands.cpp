// The sixteen oauth_ commands. Each one reads its arguments at once (an unreadable argument
// throws ArgError before anything happens), then runs on the pool: state change, then event,
// then answer. Nothing of their arguments, answers or events is logged.
#include "oauth/commands.hpp"

#include "oauth/callback_server.hpp"
#include "oauth/records.hpp"
#include "oauth/state.hpp"
#include "oauth/token_request.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <chrono>
#include <exception>
#include <utility>

namespace rizu::oauth {

namespace {

// The body of a command, run on the pool once its arguments are read.
using Body = std::function<Answer()>;
using Decoder = Body (*)(const InvokeArgs&, OAuthManagerState&, const OAuthEnv&);

// Sends an event; whether it was delivered is not looked at.
void send(const EmitFn& emit, const char* event, const json& payload) {
    // An exception from the emitter ends here, so a command that has already changed state still
    // gives its own answer.
    if (!emit) return;
    try {
        emit(event, payload);
    } catch (...) {
    }
}

// A command whose only effect is its event, answering a fixed value.
Body announce(const OAuthEnv& env, const char* event, json payload, Answer answer) {
    // Everything is captured by value because the body may run after the invocation has returned.
    // Only event stays a bare pointer, so callers must pass a string literal or other text that
    // lives as long.
    return [emit = env.emit, event, payload = std::move(payload), answer = std::move(answer)] {
        send(emit, event, payload);
        return answer;
    };
}

// The state is captured by reference here and in the other bodies that use it, so it must outlive
// all work queued on the pool. The flow is inserted before the event, so a listener can look up
// the id as soon as it hears of it. An absent force_reauth is sent as false.
Body authenticate(const InvokeArgs& a, OAuthManagerState& state, const OAuthEnv& env) {
    OAuthAuthRequest request = oauth_auth_request_arg(a);
    return [request = std::move(request), &state, emit = env.emit] {
        std::string id = new_flow_id();
        state.insert_flow({id, request.provider, "initiated", std::chrono::system_clock::now()});
        send(emit, "oauth-flow-started",
             {{"flow_id", id}, {"force_reauth", request.force_reauth.value_or(false)}, {"provider", request.provider}});
        return Answer::success(id);
    };
}

// The answer does not depend on any stored state: it is built while decoding, with
// is_authenticated false and both times null. The event is what passes the question on.
Body get_status(const InvokeArgs& a, OAuthManagerState&, const OAuthEnv& env) {
    std::string provider = arg_string(a, "oauth_get_status", "provider");
    std::string text;
    serialize_provider_status(OAuthProviderStatus{provider, false, std::nullopt, std::nullopt}, text);
    return announce(env, "oauth-status-requested", {{"provider", provider}}, Answer::written(text));
}

// The answer is the empty list "[]", written at decoding time.
Body get_all_status(const InvokeArgs&, OAuthManagerState&, const OAuthEnv& env) {
    std::string text;
    serialize_provider_status_list({}, text);
    return announce(env, "oauth-all-status-requested", json::object(), Answer::written(text));
}

// Revokes nothing itself: the wish travels in the event, as false when the argument left it out or
// null, and the answer is true in either case.
Body logout(const InvokeArgs& a, OAuthManagerState&, const OAuthEnv& env) {
    OAuthLogoutRequest request = oauth_logout_request_arg(a);
    return announce(env, "oauth-logout-requested",
                    {{"provider", request.provider}, {"revoke_tokens", request.revoke_tokens.value_or(false)}},
                    Answer::success(true));
}

Body get_providers(const InvokeArgs&, OAuthManagerState&, const OAuthEnv& env) {
    std::string text;
    serialize_provider_info_list({}, text);
    return announce(env, "oauth-providers-requested", json::object(), Answer::written(text));
}

// True means that the request was announced, not that new tokens exist.
Body refresh_tokens(const InvokeArgs& a, OAuthManagerState&, const OAuthEnv& env) {
    std::string provider = arg_string(a, "oauth_refresh_tokens", "provider");
    return announce(env, "oauth-refresh-requested", {{"provider", provider}}, Answer::success(true));
}

// The lookup happens when the body runs, so it sees an update that finished after this command was
// invoked.
Body get_flow_status(const InvokeArgs& a, OAuthManagerState& state, const OAuthEnv&) {
    std::string id = arg_string(a, "oauth_get_flow_status", "flowId");
    return [id = std::move(id), &state] {
        auto status = state.flow_status(id);
        return Answer::success(optional_text_node(status));
    };
}

// Both arguments are read before the body is built, so a bad status leaves the flow untouched. No
// event is sent.
Body update_flow_status(const InvokeArgs& a, OAuthManagerState& state, const OAuthEnv&) {
    std::string id = arg_string(a, "oauth_update_flow_status", "flowId");
    std::string status = arg_string(a, "oauth_update_flow_status", "status");
    return [id = std::move(id), status = std::move(status), &state] {
        state.update_flow_status(id, status);
        return Answer::success();
    };
}

// The flow is removed before the event, so a listener reacting to it no longer finds the flow in
// the table. The result is not stored; it is written again from the decoded record, so members of
// the argument that the record does not know are not passed on.
Body complete_flow(const InvokeArgs& a, OAuthManagerState& state, const OAuthEnv& env) {
    std::string id = arg_string(a, "oauth_complete_flow", "flowId");
    OAuthResult result = oauth_result_arg(a);
    return [id = std::move(id), result = std::move(result), &state, emit = env.emit] {
        state.remove_flow(id);
        send(emit, "oauth-flow-completed", {{"flow_id", id}, {"result", serialize_oauth_result(result)}});
        return Answer::success();
    };
}

// The error is recorded even when no flow id came with it; in that case no flow is removed and the
// event still goes out.
Body handle_error(const InvokeArgs& a, OAuthManagerState& state, const OAuthEnv& env) {
    auto id = arg_opt_string(a, "oauth_handle_error", "flowId");
    std::string error = arg_string(a, "oauth_handle_error", "error");
    auto description = arg_opt_string(a, "oauth_handle_error", "errorDescription");
    return [id = std::move(id), error = std::move(error), description = std::move(description), &state,
            emit = env.emit] {
        state.set_last_error(error);  // its lock is released before the flow table's is taken
        if (id) state.remove_flow(*id);
        send(emit, "oauth-error",
             {{"error", error}, {"error_description", optional_text_node(description)}, {"flow_id", optional_text_node(id)}});
        return Answer::success();
    };
}

Body get_last_error(const InvokeArgs&, OAuthManagerState& state, const OAuthEnv&) {
    return [&state] { return Answer::success(optional_text_node(state.last_error())); };
}

Body clear_errors(const InvokeArgs&, OAuthManagerState& state, const OAuthEnv&) {
    return [&state] {
        state.clear_last_error();
        return Answer::success();
    };
}

// Checks no configuration here: the answer is a fixed true and the event carries no details.
Body validate_config(const InvokeArgs&, OAuthManagerState&, const OAuthEnv& env) {
    return announce(env, "oauth-config-validation-requested", json::object(), Answer::success(true));
}

// The answer is a fixed empty object, whatever the listeners of the event do.
Body get_config_status(const InvokeArgs&, OAuthManagerState&, const OAuthEnv& env) {
    return announce(env, "oauth-config-status-requested", json::object(), Answer::success(json::object()));
}

Body start_server(const InvokeArgs& a, OAuthManagerState&, const OAuthEnv& env) {
    std::uint16_t port = arg_u16(a, "oauth_start_server", "port");
    return [port, emit = env.emit, pool = env.pool] {
        // Other bodies can run on the caller's thread without a pool, but the listener works after
        // this body has returned and needs threads to run its handlers. The refusal takes the same
        // form as a failed bind.
        if (!pool) return Answer::failure("Failed to bind to port " + std::to_string(port) + ": no runtime");
        return start_callback_server(port, emit, *pool);
    };
}

// The request runs inside the body and occupies its thread until an outcome is there. The outcome
// holds either an error text, passed on unchanged as the failure, or the response to be written
// out.
Body exchange_code(const InvokeArgs& a, OAuthManagerState&, const OAuthEnv&) {
    OAuthTokenExchangeRequest request = oauth_token_exchange_request_arg(a);
    return [request = std::move(request)] {
        auto outcome = request_tokens(request);
        if (auto* error = std::get_if<std::string>(&outcome)) return Answer::failure(*error);
        std::string text;
        serialize_token_endpoint_response(std::get<TokenEndpointResponse>(outcome), text);
        return Answer::written(text);
    };
}

// Recognition and dispatch both read this table, so a new command needs one row here and a decoder
// with the same signature.
constexpr std::pair<std::string_view, Decoder> kCommands[] = {
    {"oauth_authenticate", authenticate},
    {"oauth_get_status", get_status},
    {"oauth_get_all_status", get_all_status},
    {"oauth_logout", logout},
    {"oauth_get_providers", get_providers},
    {"oauth_refresh_tokens", refresh_tokens},
    {"oauth_get_flow_status", get_flow_status},
    {"oauth_update_flow_status", update_flow_status},
    {"oauth_complete_flow", complete_flow},
    {"oauth_handle_error", handle_error},
    {"oauth_get_last_error", get_last_error},
    {"oauth_clear_errors", clear_errors},
    {"oauth_validate_config", validate_config},
    {"oauth_get_config_status", get_config_status},
    {"oauth_start_server", start_server},
    {"oauth_exchange_code", exchange_code},
};

Decoder find_command(std::string_view name) {
    for (const auto& [n, decoder] : kCommands) {
        if (n == name) return decoder;
    }
    return nullptr;
}

}  // namespace

bool is_oauth_command(std::string_view name) { return find_command(name) != nullptr; }

// When decoding throws, respond is never called and the caller has to turn the ArgError into an
// answer. An unknown name is answered at once on the caller's thread.
void invoke_oauth_command(std::string_view name, const InvokeArgs& args, OAuthManagerState& state,
                          const OAuthEnv& env, Responder respond) {
    Decoder decoder = find_command(name);
    if (!decoder) {
        respond(Answer::failure(command_not_found(name)));
        return;
    }
    Body body = decoder(args, state, env);  // throws ArgError: nothing has happened yet
    auto run = [body = std::move(body), respond = std::move(respond)] {
        Answer answer;
        // Covers the body alone. respond stays outside, so an exception thrown by it cannot lead
        // to a second answer.
        try {
            answer = body();
        } catch (const std::exception& e) {
            answer = Answer::failure(e.what());
        }
        respond(std::move(answer));
    };
    if (env.pool) {
        // Posted bodies may overlap or finish in another order than they were invoked, so the
        // shared state has to do its own locking.
        asio::post(*env.pool, std::move(run));
    } else {
        run();
    }
}

}  // namespace rizu::oauth
