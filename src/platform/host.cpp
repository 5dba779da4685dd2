#include "platform/host.hpp"

#include <atomic>

namespace rizu {

std::optional<std::string> WebHost::init(HostOptions options, HostHandlers handlers) {
    options_ = std::move(options);
    handlers_ = std::move(handlers);
    return init_impl();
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
