/*
 * Builds the command registry behind the page's bridge from one table that pairs each service's
 * registration function with its page script. make_service_registry fills in a missing trust
 * record, then register_services fills in missing question rules and runs the table's functions in
 * order. service_page_scripts walks the same table, and both scripts do nothing unless the bridge
 * object already exists.
 */
#include "services/services.hpp"

#include "services/fs_service.hpp"
#include "git/git_trust.hpp"
#include "services/page_questions.hpp"
#include "services/path_service.hpp"
#include "services/shell_service.hpp"

namespace rizu {
namespace {

// Clicked links with target "_blank" to http, https, mailto or tel go to the shell service's `open`.
constexpr const char* kShellOpenScript = R"JS((function () {
  'use strict';
  var bridge = window.__RIZU_INTERNALS__;
  if (!bridge) return;
  var external = /^(https?:\/\/|mailto:|tel:)/;
  function onClick(e) {
    var el = e.target;
    while (el && !(el.tagName && el.tagName.toLowerCase() === 'a')) el = el.parentElement;
    if (!el) return;
    var href = typeof el.href === 'string' ? el.href : (el.getAttribute('href') || '');
    var target = typeof el.target === 'string' ? el.target : el.getAttribute('target');
    if (href && external.test(href) && target === '_blank') {
      bridge.invoke('plugin:shell|open', { path: href }).catch(function (err) {
        console.error('[shell] open failed:', err);
      });
      e.preventDefault();
    }
  }
  function install() { if (document.body) document.body.addEventListener('click', onClick); }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', install);
  else install();
})();
)JS";

// window.alert goes to the dialog service's `message`; window.confirm is left alone.
constexpr const char* kDialogAlertScript = R"JS((function () {
  'use strict';
  var bridge = window.__RIZU_INTERNALS__;
  if (!bridge) return;
  window.alert = function (message) {
    bridge.invoke('plugin:dialog|message', { message: message === undefined ? '' : String(message) })
      .catch(function (err) { console.error('[dialog] message failed:', err); });
  };
})();
)JS";

// `add` is a plain function pointer, so the table's lambdas cannot capture: whatever a service
// needs must come through `env`. `page_script` must not be null, since its first character is read
// to tell whether it is empty.
struct Service {
    void (*add)(CommandRegistry& registry, const ServiceEnv& env);
    const char* page_script;  // run in the main frame after the bridge; empty for none
};

// Every service, in order.
const Service kServices[] = {
    {[](CommandRegistry& r, const ServiceEnv& env) { fs::register_service(r, env.file_scope, env.trash); }, ""},
    {[](CommandRegistry& r, const ServiceEnv& env) {
         // run_async travels inside CloneAsking but serves every execute, not only clones.
         shell::register_service(r, env.opener, env.askpass, env.emit, env.file_scope, env.repo_trust,
                                 shell::CloneAsking{env.dialogs, env.questions, env.run_async});
     },
     kShellOpenScript},
    {[](CommandRegistry& r, const ServiceEnv&) { paths::register_service(r); }, ""},
    {[](CommandRegistry& r, const ServiceEnv& env) {
         // Same scope and trust pointers as the shell service gets, so a folder picked or a
         // repository trusted here counts for git at once.
         register_dialog_service(r, env.dialogs, env.file_scope, env.repo_trust, env.questions);
     },
     kDialogAlertScript},
    {[](CommandRegistry& r, const ServiceEnv& env) { register_window_service(r, env.window); }, ""},
    {[](CommandRegistry& r, const ServiceEnv& env) { register_app_service(r, env.emit); }, ""},
};

}  // namespace

// repo_trust gets no default here: left unset, the shell service makes a set of its own that the
// dialog service never sees.
void register_services(CommandRegistry& registry, const ServiceEnv& given) {
    ServiceEnv env = given;
    // The trust and the clone question share one set of rules.
    if (!env.questions) env.questions = std::make_shared<PageQuestions>();
    for (const Service& service : kServices) service.add(registry, env);
}

// Of the six entries two have a script, so the result holds the shell's, then the dialog's.
std::vector<std::string> service_page_scripts() {
    std::vector<std::string> scripts;
    for (const Service& service : kServices) {
        if (*service.page_script) scripts.emplace_back(service.page_script);
    }
    return scripts;
}

// The host's Dialogs must outlive the registry, whose shell commands keep the raw pointer.
std::unique_ptr<CommandRegistry> make_service_registry(ServiceEnv env) {
    // git and the trust question share one set of records.
    if (!env.repo_trust) env.repo_trust = std::make_shared<shell::RepoTrust>();
    // Copied, not moved: the shell service needs run_async again, because its execute starts on
    // the main thread and moves to the pool itself.
    auto registry = std::make_unique<CommandRegistry>(env.run_async);
    register_services(*registry, env);
    return registry;
}

}  // namespace rizu
