/*
 * Reads typed arguments out of a call's JSON payload and words the errors for those that do not
 * fit. The arg_ readers go through lookup_arg, which settles presence, and then check the type
 * themselves or through read_unsigned. Failures are thrown as ArgError, with arg_error naming the
 * key and command around a specific reason. Splitting command names and rendering answers as text
 * are independent of that path.
 */
#include "core/ipc.hpp"

#include <limits>

namespace rizu {

std::string describe_found(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        // dump keeps the JSON spelling, where std::to_string would print six decimals.
        case json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case json::value_t::string: return "string " + v.dump();
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "bytes";
    }
}

std::string answer_json_text(const Answer& a) {
    // Ready-made text wins over `value`, so an answer whose text is empty is rendered from its
    // JSON.
    if (!a.text.empty()) return a.text;
    // The replace handler substitutes invalid UTF-8; the default one would throw. An indent of -1
    // keeps the output on one line.
    return a.value.dump(-1, ' ', false, json::error_handler_t::replace);
}

json optional_text_node(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }

// `command` starts as the whole name, which stands for names without the prefix. "plugin:fs|read"
// gives service "fs" and command "read"; without a bar, `plugin` is still set but `command` is
// emptied.
CommandName::CommandName(std::string_view name) : full(name), command(name) {
    constexpr std::string_view prefix = "plugin:";
    if (name.substr(0, prefix.size()) != prefix) return;
    plugin = true;
    // The first bar splits the name, so further bars stay in the command.
    auto bar = name.find('|');
    if (bar == std::string_view::npos) {
        command = {};
        return;
    }
    service = name.substr(prefix.size(), bar - prefix.size());
    command = name.substr(bar + 1);
}

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string invalid_type(const json& v, std::string_view expected) {
    return "invalid type: " + describe_found(v) + ", expected " + std::string(expected);
}

ArgError arg_error(std::string_view command, std::string_view key, std::string_view reason) {
    return ArgError{"invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                    "`: " + std::string(reason)};
}

// Returns null only for an optional key that is absent or null; a required key yields a pointer or
// an exception, so callers may dereference it. The pointer leads into `args.value` and lasts only
// while that stays unchanged.
const json* lookup_arg(const InvokeArgs& args, std::string_view command, std::string_view key,
                       bool optional) {
    // A bytes payload has no keys, so even an optional argument is an error here.
    if (args.is_bytes) {
        throw arg_error(command, key,
                        "command " + std::string(command) + " expected a value for key " +
                            std::string(key) + " but the IPC call used a bytes payload");
    }
    const json* found = nullptr;
    // A payload that is not an object is treated as lacking the key.
    if (args.value.is_object()) {
        auto it = args.value.find(std::string(key));
        if (it != args.value.end()) found = &*it;
    }
    if (!found) {
        if (optional) return nullptr;
        throw arg_error(command, key,
                        "command " + std::string(command) + " missing required key " + std::string(key));
    }
    // For a required key, null is handed back instead, and the reader reports it as "invalid type:
    // null, expected a string" or similar.
    if (optional && found->is_null()) return nullptr;
    return found;
}

std::string arg_string(const InvokeArgs& a, std::string_view cmd, std::string_view key) {
    const json* v = lookup_arg(a, cmd, key, false);
    if (!v->is_string()) throw arg_error(cmd, key, invalid_type(*v, "a string"));
    return v->get<std::string>();
}

std::optional<std::string> arg_opt_string(const InvokeArgs& a, std::string_view cmd,
                                          std::string_view key) {
    const json* v = lookup_arg(a, cmd, key, true);
    if (!v) return std::nullopt;
    if (!v->is_string()) throw arg_error(cmd, key, invalid_type(*v, "a string"));
    return v->get<std::string>();
}

std::optional<bool> arg_opt_bool(const InvokeArgs& a, std::string_view cmd, std::string_view key) {
    const json* v = lookup_arg(a, cmd, key, true);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) throw arg_error(cmd, key, invalid_type(*v, "a boolean"));
    return v->get<bool>();
}

namespace {
std::uint64_t read_unsigned(const json& v, std::uint64_t max, std::string_view cmd,
                            std::string_view key, std::string_view type) {
    // Unsigned is tested first because is_number_integer also holds for it, and a value above the
    // signed range would turn negative when read as int64. Signed non-negative values are accepted
    // too.
    if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
        std::uint64_t n = v.is_number_unsigned() ? v.get<std::uint64_t>()
                                                 : static_cast<std::uint64_t>(v.get<std::int64_t>());
        if (n > max) {
            throw arg_error(cmd, key,
                            "invalid value: integer `" + std::to_string(n) + "`, expected " + std::string(type));
        }
        return n;
    }
    // Only negative integers get here, reported as a bad value. Anything else, even 3.0, is a
    // wrong type.
    if (v.is_number_integer()) {
        throw arg_error(cmd, key,
                        "invalid value: integer `" + std::to_string(v.get<std::int64_t>()) +
                            "`, expected " + std::string(type));
    }
    throw arg_error(cmd, key, invalid_type(v, type));
}
}  // namespace

std::uint16_t arg_u16(const InvokeArgs& a, std::string_view cmd, std::string_view key) {
    const json* v = lookup_arg(a, cmd, key, false);
    // The limit makes the narrowing lossless: 65535 passes, 65536 is refused with "expected u16".
    return static_cast<std::uint16_t>(read_unsigned(*v, 65535, cmd, key, "u16"));
}

std::optional<std::uint64_t> arg_opt_u64(const InvokeArgs& a, std::string_view cmd,
                                         std::string_view key) {
    const json* v = lookup_arg(a, cmd, key, true);
    if (!v) return std::nullopt;
    // The limit is the type's own maximum, so only negative or non-integer values are refused.
    return read_unsigned(*v, std::numeric_limits<std::uint64_t>::max(), cmd, key, "u64");
}

}  // namespace rizu
