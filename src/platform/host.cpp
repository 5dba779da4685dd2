#include "platform/host.hpp"

#include "core/assets.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace rizu {

std::optional<std::string> WebHost::init(HostOptions options, HostHandlers handlers) {
    options_ = std::move(options);
    handlers_ = std::move(handlers);
    token_ = make_bridge_token();
    return init_impl();
}

std::vector<std::string> WebHost::main_frame_scripts() const {
    std::vector<std::string> scripts{bridge_script(token_)};
    scripts.insert(scripts.end(), options_.page_scripts.begin(), options_.page_scripts.end());
    return scripts;
}

namespace {

// Test hook, off unless RIZU_TEST_COMMANDS is set: two commands of the host itself.
// "test:late" {ms, value} answers `value` after `ms` milliseconds (a call answered late, as a
// dialog left open or a slow network call would be); "test:crash" makes the program end on
// SIGSEGV (a crash the test harness must report).
bool is_test_command(const std::string& command) {
    static const bool enabled = [] {
        const char* v = std::getenv("RIZU_TEST_COMMANDS");
        return v && *v && std::string_view(v) != "0";
    }();
    return enabled && (command == "test:late" || command == "test:crash");
}

void run_test_command(const BridgeCall& call, Responder respond) {
    if (call.command == "test:crash") {
        std::signal(SIGSEGV, SIG_DFL);  // whatever handler a library set up
        std::raise(SIGSEGV);
    }
    const json& args = call.args.value;
    const long long ms = args.is_object() ? args.value("ms", 0LL) : 0LL;
    json value = args.is_object() && args.contains("value") ? args["value"] : json();
    std::thread([respond = std::move(respond), ms, value = std::move(value)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        respond(Answer::success(value));
    }).detach();
}

}  // namespace

void WebHost::dispatch(const std::string& window_label, BridgeCall call, std::function<void(Answer)> deliver) {
    if (is_test_command(call.command)) return run_test_command(call, responder(std::move(deliver)));
    if (!handlers_.invoke) {
        deliver(Answer::failure(command_not_found(call.command)));
        return;
    }
    handlers_.invoke(WebRequest{window_label, std::move(call.command), std::move(call.args)},
                     responder(std::move(deliver)));
}

std::string WebHost::serve_message(const std::string& window_label, std::string_view page_uri,
                                  std::optional<std::string> message) {
    struct Reply {
        bool made = false;
        std::optional<std::string> envelope;  // an answer there before the reply was made
    };
    auto reply = std::make_shared<Reply>();
    std::string id = std::to_string(++calls_);
    auto deliver = [this, reply, window_label, id](Answer answer) {
        std::string envelope = answer_envelope(answer);
        if (reply->made) {
            answer_impl(window_label, token_, id, envelope);
        } else {
            reply->envelope = std::move(envelope);
        }
    };
    if (!message || !is_app_url(page_uri)) {
        deliver(Answer::failure(foreign_call_error()));
    } else if (ParsedCall parsed = parse_bridge_message(*message, token_); !parsed.ok) {
        deliver(Answer::failure(parsed.error));
    } else {
        dispatch(window_label, std::move(parsed.call), std::move(deliver));
    }
    reply->made = true;
    return reply->envelope ? std::move(*reply->envelope) : later_reply(id);
}

void WebHost::serve_scheme(SchemeRequest request, std::function<void(SchemeResponse)> finish) {
    if (!is_app_url(request.uri) || !options_.assets) {
        return finish(SchemeResponse{false, 404, "no such host: " + request.uri, {}, false});
    }
    if (request.path.empty()) request.path = "/";
    if (request.path != kBinaryCallPath) {
        Asset asset = options_.assets->serve(request.path);
        if (!asset.found) return finish(SchemeResponse{false, 404, "no asset for " + request.path, {}, false});
        return finish(SchemeResponse{true, 200, std::move(asset.body), std::move(asset.mime_type), false});
    }

    // A call on the binary road (see bridge.hpp). What can be checked: the method, the Origin
    // header when the engine sends one, that one of our windows showing the app's origin asked,
    // and the token. The engine may not tell which frame sent it; the token is what keeps other
    // frames out, as on the message channel, because the bridge is injected into the main frame
    // only.
    auto answer = [finish](int status, const Answer& a) {
        finish(SchemeResponse{true, status, answer_envelope(a), "application/json", true});
    };
    BinaryCallRequest call{request.method, request.origin ? request.origin->c_str() : nullptr,
                           request.call ? request.call->c_str() : nullptr};
    ParsedCall parsed = parse_binary_call(call, token_);
    if (parsed.ok && (request.window_label.empty() || !is_app_url(request.page_uri))) {
        parsed.ok = false;
        parsed.error = foreign_call_error();
    }
    if (!parsed.ok) return answer(403, Answer::failure(parsed.error));
    if (request.read_body) {
        if (auto error = request.read_body(parsed.call.args.body)) {
            return answer(400, Answer::failure("could not read the call's bytes: " + *error));
        }
    }
    dispatch(request.window_label, std::move(parsed.call), [finish, answer](Answer a) {
        if (a.ok && a.bytes) {
            finish(SchemeResponse{true, 200, std::move(*a.bytes), "application/octet-stream", true});
        } else {
            answer(200, a);
        }
    });
}

bool WebHost::allow_navigation(std::string_view uri) {
    if (navigation_allowed(uri)) return true;
    // The engine may not tell which frame navigates, so no frame may leave the app's origin.
    std::fprintf(stderr, "[shell] navigation to %.*s refused\n", static_cast<int>(uri.size()), uri.data());
    return false;
}

void WebHost::post(Task task) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
        if (!scheduled_) {
            scheduled_ = true;
            wake = true;
        }
    }
    if (wake) wake_impl();
}

void WebHost::drain() {
    if (draining_) return;  // a task posted from inside a task: the running drain takes it
    draining_ = true;
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                scheduled_ = false;
                break;
            }
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
    draining_ = false;
}

void WebHost::emit(const std::string& event, const json& payload) {
    // Serialised now, on the caller's thread: the payload is data from here on.
    std::string text = payload.dump(-1, ' ', false, json::error_handler_t::replace);
    post([this, event, text = std::move(text)] {
        if (!listeners_.empty()) {
            json value = json::parse(text);
            for (auto& [name, handler] : listeners_) {
                if (name == event) handler(value);
            }
        }
        emit_impl(event, text);
    });
}

void WebHost::listen(const std::string& event, std::function<void(const json&)> handler) {
    listeners_.emplace_back(event, std::move(handler));
}

Responder WebHost::responder(std::function<void(Answer)> deliver) {
    auto used = std::make_shared<std::atomic<bool>>(false);
    auto shared = std::make_shared<std::function<void(Answer)>>(std::move(deliver));
    return [this, used, shared](Answer answer) {
        if (used->exchange(true)) return;  // one answer per request
        post([shared, answer = std::move(answer)]() mutable { (*shared)(std::move(answer)); });
    };
}

}  // namespace rizu
