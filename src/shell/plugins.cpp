/*
 * Supplies the built-in services with the scripts that route page actions to them. Both scripts do
 * nothing when the bridge object is absent, so they must run after it is set up.
 */
#include "shell/plugins.hpp"

namespace rizu {
namespace {

// The click may land on a child of the link, so the handler climbs to the nearest "a" element. An
// SVG link's href is not a string, which is why the attribute is the fallback. The body may not
// exist yet, so installing can wait for DOMContentLoaded.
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

// Unlike the browser's alert, this one returns without waiting for the message to be closed.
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

}  // namespace

std::vector<ServicePlugin> builtin_services() {
    return {
        {"shell", kShellOpenScript},
        {"fs", ""},
        {"dialog", kDialogAlertScript},
    };
}

}  // namespace rizu
