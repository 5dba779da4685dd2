/*
 * Builds the script through which the page calls the shell, and turns what the page sends back
 * into calls. The token placed in the script must also be the one handed to the parsers, or they
 * refuse every message. Both roads meet in parse_bridge_message: parse_binary_call first checks
 * the request around the call, then passes its JSON text on. Answers return as an envelope with ok
 * and either value or error, at once or, after a later_reply, through the script's answer
 * function. The last functions decide which addresses belong to the app.
 */
#include "platform/bridge.hpp"

#include "core/encoding.hpp"

#include <algorithm>
#include <array>
#include <random>

namespace rizu {

// Four random 32-bit words give 32 hex digits. Each word is written lowest digit first, so
// 0x1234abcd becomes "dcba4321"; only the randomness matters, not the order. Hex digits need no
// escaping in the script's quoted string or in the JSON built around the token.
std::string make_bridge_token() {
    std::random_device rd;
    static constexpr char hex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t word = rd();
        for (int k = 0; k < 8; ++k) token.push_back(hex[(word >> (k * 4)) & 0xF]);
    }
    return token;
}

// invoke posts one JSON text and settles its promise from the reply, unless that reply carries
// `later`. Then the promise waits under that id until the shell calls answer. The two can arrive
// in either order: an answer that overtakes its acknowledgement is kept in `early` and picked up
// when the acknowledgement comes. Ids must therefore not be reused while a call is open.
// invokeBinary sends its call in a header and its bytes as the body, so it needs no base64. If the
// bridge object already exists, a second run changes nothing.
std::string bridge_script(std::string_view token) {
    // The token and the functions the bridge relies on are captured before any page script
    // runs; the message is assembled by concatenation so no page hook ever sees the token.
    std::string script = R"JS((function () {
  'use strict';
  if (window.__RIZU_INTERNALS__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.rizu;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var toBase64 = window.btoa.bind(window);
  var fromCharCode = String.fromCharCode;
  var fetchNative = window.fetch.bind(window);
  var create = Object.create;
  var uncurry = Function.prototype.bind.bind(Function.prototype.call);
  var thenOf = uncurry(Promise.prototype.then);
  var headersGet = uncurry(Headers.prototype.get);
  var responseHeaders = uncurry(Object.getOwnPropertyDescriptor(Response.prototype, 'headers').get);
  var responseBytes = uncurry(Response.prototype.arrayBuffer);
  var responseText = uncurry(Response.prototype.text);
  var charCodeAt = uncurry(String.prototype.charCodeAt);
  var slice = uncurry(String.prototype.slice);
  var numberText = uncurry(Number.prototype.toString);
  var U8 = Uint8Array;
  var TOKEN = '@TOKEN@';
  var IPC_URL = '@IPC_URL@';
  var listeners = [];
  var nextId = 1;
  // Calls the shell answers later (see answer below): their settlers by the call's number, and
  // answers that came before the call's acknowledgement.
  var waiting = create(null);
  var early = create(null);

  function base64Of(data) {
    var bytes = data instanceof ArrayBuffer ? new Uint8Array(data)
      : new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    var parts = [];
    for (var i = 0; i < bytes.length; i += 0x8000) {
      parts.push(fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
    }
    return toBase64(parts.join(''));
  }

  function errorText(e) {
    return String(e && e.message !== undefined ? e.message : e);
  }

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var body;
      try {
        if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
          body = '"bytes":' + stringify(base64Of(args));
        } else {
          var text = stringify(args === undefined ? {} : args);
          body = '"args":' + (text === undefined ? 'null' : text);
        }
      } catch (e) {
        reject(errorText(e));
        return;
      }
      var message = '{"token":"' + TOKEN + '","cmd":' + stringify(String(cmd)) + ',' + body + '}';
      post(message).then(function (reply) {
        var answer = parse(reply);
        if (answer.later === undefined) { settle(answer, resolve, reject); return; }
        var id = String(answer.later);
        if (id in early) {
          var got = early[id];
          delete early[id];
          settle(got, resolve, reject);
        } else {
          waiting[id] = { resolve: resolve, reject: reject };
        }
      }, function (e) {
        reject(errorText(e));
      });
    });
  }

  function settle(answer, resolve, reject) {
    if (answer.ok) resolve(answer.value); else reject(answer.error);
  }

  // The shell's answer to call `id`, acknowledged earlier as answered later; only the shell knows
  // the token.
  function answer(token, id, reply) {
    if (token !== TOKEN) return;
    var got = parse(reply);
    id = String(id);
    var w = waiting[id];
    if (!w) { early[id] = got; return; }
    delete waiting[id];
    settle(got, w.resolve, w.reject);
  }

  // JSON text with every character past ASCII written as \uXXXX, so it fits a header.
  function ascii(text) {
    var out = '';
    for (var i = 0; i < text.length; i++) {
      var c = charCodeAt(text, i);
      out += c < 0x7f ? text[i] : '\\u' + slice('000' + numberText(c, 16), -4);
    }
    return out;
  }

  // The binary road: `data` (bytes, optional) goes as the raw body of a POST to the shell's
  // private address; resolves with a Uint8Array when the answer is bytes, else with its JSON
  // value. The token is put together only inside this closure, into objects without a
  // prototype, and handed to the fetch captured above.
  function invokeBinary(cmd, args, data) {
    return new Promise(function (resolve, reject) {
      var init = create(null);
      var headers = create(null);
      try {
        if (data !== undefined && !(data instanceof ArrayBuffer || ArrayBuffer.isView(data))) {
          throw new TypeError('the data of a binary call must be bytes');
        }
        var text = stringify(args === undefined ? {} : args);
        headers['X-Rizu-Call'] = '{"token":"' + TOKEN + '","cmd":' + ascii(stringify(String(cmd))) +
          ',"args":' + (text === undefined ? 'null' : ascii(text)) + '}';
        init.method = 'POST';
        init.headers = headers;
        init.cache = 'no-store';
        if (data !== undefined) init.body = data;
      } catch (e) {
        reject(errorText(e));
        return;
      }
      var failed = function (e) { reject(errorText(e)); };
      thenOf(fetchNative(IPC_URL, init), function (response) {
        var type = headersGet(responseHeaders(response), 'Content-Type') || '';
        if (slice(type, 0, 24) === 'application/octet-stream') {
          thenOf(responseBytes(response), function (buffer) { resolve(new U8(buffer)); }, failed);
          return;
        }
        thenOf(responseText(response), function (reply) {
          var answer;
          try { answer = parse(reply); } catch (e) { failed(e); return; }
          if (answer.ok) resolve(answer.value); else reject(answer.error);
        }, failed);
      }, failed);
    });
  }

  function listen(event, handler) {
    var id = nextId++;
    listeners.push({ id: id, event: String(event), handler: handler });
    return id;
  }

  function unlisten(id) {
    for (var i = 0; i < listeners.length; i++) {
      if (listeners[i].id === id) { listeners.splice(i, 1); return; }
    }
  }

  function emit(event, payload) {
    var current = listeners.slice();
    for (var i = 0; i < current.length; i++) {
      if (current[i].event !== event) continue;
      try { current[i].handler(payload); } catch (e) { console.error('[bridge] listener of ' + event + ' failed:', e); }
    }
  }

  var internals = { invoke: invoke, invokeBinary: invokeBinary, listen: listen, unlisten: unlisten, emit: emit };
  // For the shell only (it carries the token): not among the object's listed methods.
  Object.defineProperty(internals, 'answer', { value: answer, enumerable: false });
  Object.defineProperty(window, '__RIZU_INTERNALS__', {
    value: Object.freeze(internals),
    writable: false, enumerable: false, configurable: false
  });
})();
)JS";
    std::string_view mark = "@TOKEN@";
    // Only the first occurrence is replaced, so each mark must stand in the script exactly once.
    // If it were missing, find would give npos and replace would throw std::out_of_range.
    script.replace(script.find(mark), mark.size(), token);
    std::string_view ipc_mark = "@IPC_URL@";
    // Searched only now, because putting in the token may have shifted the positions.
    script.replace(script.find(ipc_mark), ipc_mark.size(), std::string(kAppOrigin) + std::string(kBinaryCallPath));
    return script;
}

// The function running this body must supply `name` and `payload` as arguments. The payload is
// JSON text, which listeners receive already parsed. In a document without the bridge the call
// does nothing.
std::string_view emit_function_body() {
    return "var bridge = window.__RIZU_INTERNALS__;\n"
           "if (bridge) bridge.emit(name, JSON.parse(payload));\n";
}

// Expects `token`, `id` and `reply` as arguments. The script ignores a call whose token differs
// from its own, and parses `reply` itself, so it must be the JSON text of an envelope.
std::string_view answer_function_body() {
    return "var bridge = window.__RIZU_INTERNALS__;\n"
           "if (bridge) bridge.answer(token, id, reply);\n";
}

// Id 7 gives {"later":"7"}. The id is inserted as it is, so it must hold nothing that JSON would
// escape, and it must match the id later passed to the script's answer function.
std::string later_reply(std::string_view id) {
    return std::string(R"({"later":")").append(id).append("\"}");
}

// Used for a wrong token, a wrong origin and a missing call text alike, so the page cannot tell
// from the text which check failed.
std::string foreign_call_error() {
    return "calls are accepted only from the main frame of " + std::string(kAppOrigin);
}

namespace {
// The deepest nesting of arrays and objects in JSON text (strings skipped), counted without
// building anything; stops counting once past `limit`.
std::size_t nesting_depth(std::string_view text, std::size_t limit) {
    // For {"a":[1,{"b":2}]} the depth climbs to 3. The result is exact only up to the limit;
    // beyond it, it is just limit + 1.
    std::size_t depth = 0, deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            // Skips the escaped character too, so that \" does not end the string and brackets
            // inside strings stay uncounted.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) break;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Surplus closing brackets are ignored, since the unsigned depth would wrap below 0;
            // refusing such text is left to the parser.
            --depth;
        }
    }
    return deepest;
}
}  // namespace

// The depth is measured on the raw text, before any tree is built from it. Arguments such as [[1]]
// are 2 deep and make a message 3 deep, hence the limit plus one. The token is checked before the
// command and arguments are looked at, and ok is set only once everything has passed.
ParsedCall parse_bridge_message(std::string_view text, std::string_view token) {
    ParsedCall out;
    // The message itself is one level around its arguments.
    if (nesting_depth(text, kMaxArgumentDepth + 1) > kMaxArgumentDepth + 1) {
        out.error = "malformed bridge message: arguments nested deeper than " + std::to_string(kMaxArgumentDepth) +
                    " levels";
        return out;
    }
    // With exceptions turned off, bad JSON yields a discarded value instead of throwing.
    json msg = json::parse(text, nullptr, false);
    if (msg.is_discarded() || !msg.is_object()) {
        out.error = "malformed bridge message";
        return out;
    }
    auto t = msg.find("token");
    // The type is tested first because get_ref throws on a value that is not a string.
    if (t == msg.end() || !t->is_string() || t->get_ref<const std::string&>() != token) {
        out.error = foreign_call_error();
        return out;
    }
    auto c = msg.find("cmd");
    if (c == msg.end() || !c->is_string()) {
        out.error = "malformed bridge message: no command name";
        return out;
    }
    out.call.command = c->get<std::string>();
    // When a message has both keys, bytes wins and args is ignored. The value stays base64 text
    // here, with is_bytes marking it as such.
    if (auto b = msg.find("bytes"); b != msg.end()) {
        if (!b->is_string()) {
            out.error = "malformed bridge message: bytes must be base64 text";
            return out;
        }
        out.call.args.is_bytes = true;
        out.call.args.value = std::move(*b);
    } else if (auto a = msg.find("args"); a != msg.end()) {
        // A message with neither key is accepted as well; its argument value then stays as
        // ParsedCall made it.
        out.call.args.value = std::move(*a);
    }
    out.ok = true;
    return out;
}

ParsedCall parse_binary_call(const BinaryCallRequest& request, std::string_view token) {
    ParsedCall out;
    if (request.method != "POST") {
        out.error = "calls on " + std::string(kBinaryCallPath) + " must be POST requests";
        return out;
    }
    // A request without an origin passes this test and is judged by its token alone, while an
    // origin that is present must equal kAppOrigin exactly. The call text must not be null, as it
    // is parsed next.
    if ((request.origin && std::string_view(request.origin) != kAppOrigin) || !request.call) {
        out.error = foreign_call_error();
        return out;
    }
    out = parse_bridge_message(request.call, token);
    if (out.ok && out.call.args.is_bytes) {
        // Starts from a fresh result, so that the command and arguments already parsed do not
        // travel along with the error.
        out = ParsedCall{};
        out.error = "malformed bridge message: the bytes of a binary call travel as its body";
        return out;
    }
    // Set only for an accepted call; a refused one keeps the error from parse_bridge_message.
    out.call.args.binary = out.ok;
    return out;
}

std::string answer_envelope(const Answer& answer) {
    if (!answer.ok) {
        // The replace handler turns invalid UTF-8 in the error into U+FFFD, where dump would
        // otherwise throw and leave the call without an envelope.
        return json{{"ok", false}, {"error", answer.error}}.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    // Base64 text has no characters that JSON escapes, so it can be quoted directly. Other answers
    // are JSON text already and go in unquoted.
    if (answer.bytes) return "{\"ok\":true,\"value\":\"" + base64_encode(*answer.bytes) + "\"}";
    return "{\"ok\":true,\"value\":" + answer_json_text(answer) + "}";
}

bool is_app_url(std::string_view uri) {
    if (uri.substr(0, kAppOrigin.size()) != kAppOrigin) return false;
    // The bare origin is accepted here, which also keeps the next line from reading past the end.
    if (uri.size() == kAppOrigin.size()) return true;
    char next = uri[kAppOrigin.size()];
    // The origin must end where it matched: an address that goes on with more host letters or a
    // port only shares the prefix and is refused.
    return next == '/' || next == '?' || next == '#';
}

bool navigation_allowed(std::string_view uri) {
    // about:srcdoc is the address of a frame whose content is given inline by its srcdoc
    // attribute.
    return is_app_url(uri) || uri == "about:srcdoc";
}

std::string app_url_for(std::string_view url) {
    // The empty case must come before front(), which needs at least one character.
    if (url == "index.html" || url.empty()) return std::string(kAppOrigin) + "/";
    // One leading slash is dropped, so "/a.html" and "a.html" give the same address.
    if (url.front() == '/') url.remove_prefix(1);
    return std::string(kAppOrigin) + "/" + std::string(url);
}

}  // namespace rizu
