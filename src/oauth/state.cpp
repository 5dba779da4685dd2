/*
 * Guards the sign-in error and the flow table with their two mutexes, and makes random flow ids.
 * Readers return copies taken under the lock, so a value already handed out does not change when
 * another thread writes. Two calls in a row are two separate lockings: a flow seen by flow_status
 * may be gone at update_flow_status, whose false result tells so.
 */
#include "oauth/state.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include <sys/random.h>

namespace rizu::oauth {

void OAuthManagerState::set_last_error(std::string error) {
    std::lock_guard lock(error_mutex_);
    last_error_ = std::move(error);
}

std::optional<std::string> OAuthManagerState::last_error() const {
    std::lock_guard lock(error_mutex_);
    return last_error_;
}

void OAuthManagerState::clear_last_error() {
    std::lock_guard lock(error_mutex_);
    last_error_.reset();
}

void OAuthManagerState::insert_flow(OAuthFlowRecord record) {
    // The key is a copy, so that the stored record keeps its own flow_id when both are moved into
    // the table.
    std::string id = record.flow_id;
    std::lock_guard lock(flows_mutex_);
    flows_.insert_or_assign(std::move(id), std::move(record));
}

std::optional<std::string> OAuthManagerState::flow_status(const std::string& flow_id) const {
    std::lock_guard lock(flows_mutex_);
    auto it = flows_.find(flow_id);
    if (it == flows_.end()) return std::nullopt;
    return it->second.status;
}

bool OAuthManagerState::update_flow_status(const std::string& flow_id, std::string status) {
    std::lock_guard lock(flows_mutex_);
    auto it = flows_.find(flow_id);
    if (it == flows_.end()) return false;
    it->second.status = std::move(status);
    return true;
}

bool OAuthManagerState::remove_flow(const std::string& flow_id) {
    std::lock_guard lock(flows_mutex_);
    return flows_.erase(flow_id) > 0;
}

std::size_t OAuthManagerState::flow_count() const {
    std::lock_guard lock(flows_mutex_);
    return flows_.size();
}

namespace {
void fill_random(std::uint8_t* buf, std::size_t len) {
    std::size_t got = 0;
    while (got < len) {
        // getrandom may give fewer bytes than asked for or be interrupted by a signal, so the loop
        // asks for the rest.
        ssize_t n = getrandom(buf + got, len - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    if (got == len) return;
    // Kernels without getrandom: the same source through the device file.
    std::FILE* f = std::fopen("/dev/urandom", "rb");
    if (!f) throw std::runtime_error("no random source");
    // Fills the buffer from its start again, over whatever getrandom left there.
    std::size_t n = std::fread(buf, 1, len, f);
    std::fclose(f);
    if (n != len) throw std::runtime_error("no random source");
}
}  // namespace

std::string new_flow_id() {
    std::array<std::uint8_t, 16> b{};
    fill_random(b.data(), b.size());
    // A random 0xa7 becomes 0x47 here; in byte 8, 0xf7 becomes 0xb7.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // variant 10
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Hyphens go before bytes 4, 6, 8 and 10: 32 digits and 4 hyphens make the 36 reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 0x0f];
    }
    return out;
}

}  // namespace rizu::oauth
