/*
 * Decodes list and object arguments, and the fields of option objects, into C++ values. The
 * argument readers go through lookup_arg, which throws when a required key is absent; the option
 * readers work on an object already decoded and report errors under the argument it came from.
 */
#include "core/json_args.hpp"

namespace rizu {

std::vector<std::string> arg_string_list(const InvokeArgs& a, std::string_view cmd,
                                         std::string_view key, bool optional) {
    const json* v = lookup_arg(a, cmd, key, optional);
    std::vector<std::string> out;
    if (!v) return out;
    if (!v->is_array()) throw arg_error(cmd, key, invalid_type(*v, "a sequence"));
    // One item of another kind fails the whole list: ["a", 5] throws at the 5 and gives no partial
    // result.
    for (const auto& item : *v) {
        if (!item.is_string()) throw arg_error(cmd, key, invalid_type(item, "a string"));
        out.push_back(item.get<std::string>());
    }
    return out;
}

json arg_opt_object(const InvokeArgs& a, std::string_view cmd, std::string_view key) {
    const json* v = lookup_arg(a, cmd, key, true);
    if (!v) return json::object();
    if (!v->is_object()) throw arg_error(cmd, key, invalid_type(*v, "a map"));
    return *v;
}

namespace {
// The pointer leads into `obj`, so it is good only while `obj` lives unchanged. Null counts as
// absent here, before the callers check the type.
const json* option_field(const json& obj, std::string_view field) {
    auto it = obj.find(std::string(field));
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}
}  // namespace

std::optional<std::string> option_string(const json& obj, std::string_view cmd,
                                         std::string_view key, std::string_view field) {
    const json* v = option_field(obj, field);
    if (!v) return std::nullopt;
    if (!v->is_string())
        throw arg_error(cmd, key, "field " + std::string(field) + ": " + invalid_type(*v, "a string"));
    return v->get<std::string>();
}

std::optional<bool> option_bool(const json& obj, std::string_view cmd, std::string_view key,
                                std::string_view field) {
    const json* v = option_field(obj, field);
    if (!v) return std::nullopt;
    if (!v->is_boolean())
        throw arg_error(cmd, key, "field " + std::string(field) + ": " + invalid_type(*v, "a boolean"));
    return v->get<bool>();
}

}  // namespace rizu
