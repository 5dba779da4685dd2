// The services the shell registers, in order, with the page scripts two of them add.
#pragma once

#include <string>
#include <vector>

namespace rizu {

struct ServicePlugin {
    std::string name;         // "shell", "fs", "dialog"
    std::string page_script;  // run in the main frame after the bridge; empty for none
};

// shell (links with target "_blank" to http, https, mailto or tel go to its `open`), fs (no
// script), dialog (window.alert goes to its `message`; window.confirm is left alone).
std::vector<ServicePlugin> builtin_services();

}  // namespace rizu
