// What git says, as the page may see it: every address in the text without what could carry a
// credential. git prints the addresses it works with (the origin, as the user's url.*.insteadOf
// settings rewrite it; "From"/"To" lines; the address in an error; "remote:" lines the server
// sends), and any of them may hold a user name and password, a token as the user name, or a
// token in the query.
#pragma once

#include <string>
#include <string_view>

namespace rizu::shell {

// `text` with each "scheme://..." address in it (up to the next space, control character, '"',
// '<', '>' or '`') cut down to scheme, host, port and path:
//   - the user part goes whole, up to the last '@' before the first '/' (a password may hold '@'
//     or '?'), for every scheme but ssh's. An ssh address keeps a bare login name
//     ("ssh://git@host/x"): ssh never takes a secret from the address, and the name is what the
//     user connects as. One with ':' in its user part loses it all, as elsewhere;
//   - the query and the fragment go (a token often rides there), but for the quotes and
//     punctuation that close the address in git's messages ("'https://host/x?t=1': failed").
// scp-like addresses ("git@host:org/repo", a login name and no secret), paths and e-mail
// addresses are not "scheme://" addresses and stay as they are.
std::string without_credentials(std::string_view text);

}  // namespace rizu::shell
