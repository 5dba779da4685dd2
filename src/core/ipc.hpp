// The command/event bridge's shared vocabulary: answers, emitters and argument decoding.
// Used by the command table, the services and the OAuth commands; free of GTK and WebKit.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rizu {

using json = nlohmann::json;

// One answer to a command: a JSON value on success, an error text otherwise.
struct Answer {
    bool ok = true;
    json value;         // the result when ok
    std::string error;  // the error text when not ok
    // When not empty: the result already written as compact JSON text, sent instead of
    // `value.dump()` so that a record keeps the key order it was written in. `value` then
    // holds the same result parsed (with sorted keys).
    std::string text;
    // When set: the result is these raw bytes (a file's contents). The binary road sends them as
    // they are; the JSON road sends them as base64 text.
    std::optional<std::string> bytes;

    static Answer success(json v = nullptr) { return Answer{true, std::move(v), {}, {}, {}}; }
    static Answer failure(std::string e) { return Answer{false, nullptr, std::move(e), {}, {}}; }
    static Answer raw(std::string b) { return Answer{true, nullptr, {}, {}, std::move(b)}; }
    // A result written as JSON text by the caller (see `text`).
    static Answer written(std::string json_text) {
        json v = json::parse(json_text);
        return Answer{true, std::move(v), {}, std::move(json_text), {}};
    }
};

// The compact JSON text of a successful answer: `text` when set, otherwise `value` written out.
std::string answer_json_text(const Answer& a);

// An optional text as a value-tree node: a string, or null when not given.
json optional_text_node(const std::optional<std::string>& s);

// A command name, read once where it arrives: "plugin:<service>|<command>" names a service's
// command; any other name is one of the program's own commands. Views into the given text.
struct CommandName {
    CommandName(std::string_view name);  // NOLINT: every name is read the same way
    CommandName(const char* name) : CommandName(std::string_view(name)) {}           // NOLINT
    CommandName(const std::string& name) : CommandName(std::string_view(name)) {}    // NOLINT
    std::string_view full;
    bool plugin = false;       // starts with "plugin:"
    std::string_view service;  // "" for the program's own commands and for "plugin:" without "|"
    std::string_view command;  // the part after "|"; the whole name for the program's own
};

// The error text for a command no table knows: "Command <name> not found".
std::string command_not_found(std::string_view name);

// Sends an event to every listener. May be called from any thread; delivery happens on the
// main loop in call order.
using EmitFn = std::function<void(const std::string& event, const json& payload)>;

// Gives the one answer of a request. May be called from any thread.
using Responder = std::function<void(Answer)>;

// A unit of work handed to the main loop or the thread pool.
using Task = std::function<void()>;

// The arguments of a request: normally a JSON object, or a raw byte payload.
struct InvokeArgs {
    json value = json::object();
    bool is_bytes = false;
    // A call on the binary road: `value` holds the JSON arguments, `body` the raw bytes sent
    // with them (the contents of a file to write), and a result of bytes may be answered raw.
    bool binary = false;
    std::string body;
};

// A failed argument decode; `text` is the whole error text given to the interface.
struct ArgError {
    std::string text;
};

// How a JSON value is named in type errors: null, boolean `true`, integer `5`,
// floating point `1.5`, string "x", sequence, map.
std::string describe_found(const json& v);

// "invalid type: <found>, expected <expected>"
std::string invalid_type(const json& v, std::string_view expected);

// Looks `key` up in the request's arguments. Absent (or null when `optional`) gives nullptr.
// Throws ArgError for a byte payload or a required key that is absent.
const json* lookup_arg(const InvokeArgs& args, std::string_view command, std::string_view key,
                       bool optional);

// Wraps a reason as "invalid args `<key>` for command `<command>`: <reason>".
ArgError arg_error(std::string_view command, std::string_view key, std::string_view reason);

// Typed readers for the common argument kinds; each throws ArgError with the full text.
std::string arg_string(const InvokeArgs& a, std::string_view cmd, std::string_view key);
std::optional<std::string> arg_opt_string(const InvokeArgs& a, std::string_view cmd,
                                          std::string_view key);
std::optional<bool> arg_opt_bool(const InvokeArgs& a, std::string_view cmd, std::string_view key);
std::uint16_t arg_u16(const InvokeArgs& a, std::string_view cmd, std::string_view key);
std::optional<std::uint64_t> arg_opt_u64(const InvokeArgs& a, std::string_view cmd,
                                         std::string_view key);

}  // namespace rizu
