// The command/event bridge between the shell and its pages, independent of the web view:
// the injected script, the message format (and the binary road for bytes), and who may call and
// where pages may go.
#pragma once

#include "core/ipc.hpp"

#include <string>
#include <string_view>

namespace rizu {

inline constexpr std::string_view kAppScheme = "rizu";
inline constexpr std::string_view kAppOrigin = "rizu://localhost";
// Name of the script message channel (window.webkit.messageHandlers.<name>).
inline constexpr std::string_view kBridgeChannel = "rizu";

// A fresh random token (32 hex digits) that only the injected bridge knows.
std::string make_bridge_token();

// The script that defines window.__RIZU_INTERNALS__ (invoke, listen, unlisten, emit) in the
// main frame. Every call carries `token`, so a frame without the bridge cannot post calls.
std::string bridge_script(std::string_view token);

// Body of the function that delivers an event; it receives `name` and `payload` (the payload's
// JSON text) as arguments, never as script text.
std::string_view emit_function_body();

// A call on the message channel is acknowledged at once, while the engine's objects that came
// with it are valid; its answer, made later, goes to the page in a function call of its own:
// the acknowledgement is later_reply(id), and answer_function_body() receives `token`, `id` and
// `reply` (the answer envelope's text) as arguments. An answer made before the acknowledgement
// is sent goes in the acknowledgement's place.
std::string_view answer_function_body();
std::string later_reply(std::string_view id);

// One call as the bridge posts it: {"token":..., "cmd":..., "args":{...}} or, for a byte
// payload, {"token":..., "cmd":..., "bytes":"<base64>"}.
struct BridgeCall {
    std::string command;
    InvokeArgs args;
};

struct ParsedCall {
    bool ok = false;
    BridgeCall call;
    std::string error;  // when not ok
};

// Arguments nested deeper than this are refused before they are parsed, so no recursive copy of
// a value tree ever meets a deep one.
inline constexpr std::size_t kMaxArgumentDepth = 512;

ParsedCall parse_bridge_message(std::string_view text, std::string_view token);

// The refusal of a call that does not come from the app's main frame (no token, another origin).
std::string foreign_call_error();

// The binary road, for calls that carry bytes (file contents): the bridge sends them with
// fetch as POST rizu://localhost/__ipc, the call's JSON message (as above, without "bytes") in
// the X-Rizu-Call header, written in ASCII, and the bytes as the raw request body. The answer
// is the raw bytes (application/octet-stream) when the result is bytes, else the envelope
// below (application/json). Nothing else is served at that path.
inline constexpr std::string_view kBinaryCallPath = "/__ipc";
inline constexpr std::string_view kCallHeader = "X-Rizu-Call";

// What the scheme handler knows about a request on the binary road; null for an absent header.
struct BinaryCallRequest {
    std::string_view method;
    const char* origin = nullptr;  // the Origin header
    const char* call = nullptr;    // the X-Rizu-Call header
};

// Judges and parses a call on the binary road: POST only, from the app's origin (when the
// engine names one), carrying the token. The body is added by the caller.
ParsedCall parse_binary_call(const BinaryCallRequest& request, std::string_view token);

// The reply text for an answer: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
// A result of raw bytes becomes base64 text.
std::string answer_envelope(const Answer& answer);

// True for addresses on the app's own origin, rizu://localhost.
bool is_app_url(std::string_view uri);

// Where a frame may navigate: the app's origin and about:srcdoc (the engine does not tell which
// frame navigates, so about:blank, which would let the main frame leave the app, is refused).
bool navigation_allowed(std::string_view uri);

// The address a window's "url" option stands for ("index.html" is the origin's root).
std::string app_url_for(std::string_view url);

}  // namespace rizu
