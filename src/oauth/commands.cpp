// Placeholder until the sign-in commands land.
#include "oauth/commands.hpp"

namespace rizu::oauth {
bool is_oauth_command(std::string_view) { return false; }
void invoke_oauth_command(std::string_view name, const InvokeArgs&, OAuthManagerState&, const OAuthEnv&,
                          Responder respond) {
    respond(Answer::failure("Command " + std::string(name) + " not found"));
}
}  // namespace rizu::oauth
