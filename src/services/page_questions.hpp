// The native questions a page can bring up (whether to trust a repository, whether to clone one).
// One is on screen at a time, and for a minute after the user answered one "no" none is asked at
// all: a page script can call for them as often as the user's clicks can, and the shell cannot
// tell the two apart, so this holds for both, whatever the question is about (a page could rename
// or make a repository, or name another address, to ask again). Main thread.
#pragma once

#include "core/ipc.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace rizu {

// The answer to a call for a question while a question about something else is open.
inline constexpr const char* kQuestionOpen = "another question is open: answer it first";

struct PageQuestions {
    static constexpr std::chrono::seconds kPause{60};
    enum class About { Trust, Clone };
    std::optional<About> open;  // the question on screen now
    std::string subject;        // what it is about (the repository asked about)
    std::vector<Responder> sharing;  // later calls about the same repository, answered with it
    std::optional<std::chrono::steady_clock::time_point> refused;  // when the last "no" was

    // Whole seconds left of the pause after a "no"; 0 when a question may be asked.
    long long pause_left() {
        if (!refused) return 0;
        const auto left = *refused + kPause - std::chrono::steady_clock::now();
        if (left <= decltype(left)::zero()) {
            refused.reset();
            return 0;
        }
        return std::chrono::ceil<std::chrono::seconds>(left).count();
    }

    // The question shown now has been answered (`yes` or not).
    void answered(bool yes) {
        if (!yes) refused = std::chrono::steady_clock::now();
        open.reset();
        subject.clear();
    }
};

}  // namespace rizu
