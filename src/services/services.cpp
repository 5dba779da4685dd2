#include "services/services.hpp"

#include "services/fs_service.hpp"
#include "services/path_service.hpp"
#include "services/shell_service.hpp"

namespace rizu {

void register_services(CommandRegistry& registry, const ServiceEnv& env) {
    fs::register_service(registry, env.file_scope);
    shell::register_service(registry, env.opener, env.askpass, env.emit);
    paths::register_service(registry);
    register_dialog_service(registry, env.dialogs, env.file_scope);
    register_window_service(registry, env.window);
    register_app_service(registry, env.emit);
}

std::unique_ptr<CommandRegistry> make_service_registry(ServiceEnv env) {
    auto registry = std::make_unique<CommandRegistry>(env.run_async);
    register_services(*registry, env);
    return registry;
}

}  // namespace rizu
