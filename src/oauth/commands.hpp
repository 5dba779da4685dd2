// The sixteen sign-in commands as the command table sees them.
#pragma once

#include "core/ipc.hpp"

#include <functional>
#include <string_view>

namespace asio { class thread_pool; }

namespace rizu::oauth {

class OAuthManagerState;

struct OAuthEnv {
    EmitFn emit;
    asio::thread_pool* pool = nullptr;  // runs the command bodies and the loopback listener
};

// True for the names of the sixteen `oauth_` commands (exact, case-sensitive).
bool is_oauth_command(std::string_view name);

// Decodes the arguments at once (throws ArgError with the full text), then runs the body on
// the pool and answers through `respond` when it ends (without a pool: on the caller's thread).
// A command's event is emitted before its answer is given.
void invoke_oauth_command(std::string_view name, const InvokeArgs& args, OAuthManagerState& state,
                          const OAuthEnv& env, Responder respond);

}  // namespace rizu::oauth
