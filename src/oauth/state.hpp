// The one sign-in state of the process, shared by the oauth_ commands.
#pragma once

namespace rizu::oauth {

class OAuthManagerState {
public:
    OAuthManagerState() = default;
    OAuthManagerState(const OAuthManagerState&) = delete;
    OAuthManagerState& operator=(const OAuthManagerState&) = delete;
};

}  // namespace rizu::oauth
