// Placeholder router until the services land: refuses every service command.
#include "platform/services.hpp"

namespace rizu {
namespace {
class NoServices final : public PluginRouter {
public:
    void invoke(const std::string&, const std::string& command, const InvokeArgs&,
                Responder respond) override {
        respond(Answer::failure("Command " + command + " not allowed by ACL"));
    }
};
}  // namespace

std::unique_ptr<PluginRouter> make_plugin_router(ServiceEnv) { return std::make_unique<NoServices>(); }
}  // namespace rizu
