#include "platform/host.hpp"

#include "core/assets.hpp"

#include <atomic>
#include <cstdio>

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

void WebHost::dispatch(const std::string& window_label, BridgeCall call, std::function<void(Answer)> deliver) {
    if (!handlers_.invoke) {
        deliver(Answer::failure(command_not_found(call.command)));
        return;
    }
    handlers_.invoke(WebRequest{window_label, std::move(call.command), std::move(call.args)},
                     responder(std::move(deliver)));
}

void WebHost::serve_message(const std::string& window_label, std::string_view page_uri,
                            std::optional<std::string> message, std::function<void(std::string)> reply) {
    auto deliver = [reply = std::move(reply)](Answer answer) { reply(answer_envelope(answer)); };
    if (!message || !is_app_url(page_uri)) return deliver(Answer::failure(foreign_call_error()));
    ParsedCall parsed = parse_bridge_message(*message, token_);
    if (!parsed.ok) return deliver(Answer::failure(parsed.error));
    dispatch(window_label, std::move(parsed.call), std::move(deliver));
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
