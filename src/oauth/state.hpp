// The one sign-in state of the process, shared by the oauth_ commands: the last reported
// sign-in error and the table of flows in progress, each behind a lock of its own. Every
// operation takes exactly one of the two locks, for one lookup or change, and never both.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace rizu::oauth {

struct OAuthFlowRecord {
    std::string flow_id;
    std::string provider;
    std::string status;  // "initiated", then whatever was last reported
    std::chrono::system_clock::time_point created_at;
};

class OAuthManagerState {
public:
    OAuthManagerState() = default;
    OAuthManagerState(const OAuthManagerState&) = delete;
    OAuthManagerState& operator=(const OAuthManagerState&) = delete;

    void set_last_error(std::string error);
    std::optional<std::string> last_error() const;
    void clear_last_error();

    // Inserts (or replaces) the entry under its flow id.
    void insert_flow(OAuthFlowRecord record);
    std::optional<std::string> flow_status(const std::string& flow_id) const;
    // Replaces the status of an existing flow; false when there is no such flow.
    bool update_flow_status(const std::string& flow_id, std::string status);
    // Removes the flow; false when there was none.
    bool remove_flow(const std::string& flow_id);
    std::size_t flow_count() const;

private:
    mutable std::mutex error_mutex_;
    std::optional<std::string> last_error_;

    mutable std::mutex flows_mutex_;
    std::unordered_map<std::string, OAuthFlowRecord> flows_;
};

// A fresh random version-4 UUID from the operating system's random source, as 36 lower-case
// characters in the hyphenated 8-4-4-4-12 form. Throws std::runtime_error when the random
// source cannot be read.
std::string new_flow_id();

}  // namespace rizu::oauth
