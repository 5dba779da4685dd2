// Bridge messages as a page could post them (script message or binary-road header), and every
// argument reader over the arguments they carry. Readers may refuse, never crash; whatever was
// read is answered back as an envelope.
#include "core/encoding.hpp"
#include "core/ipc.hpp"
#include "core/json_args.hpp"
#include "oauth/records.hpp"
#include "platform/bridge.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace rizu;

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

// Runs one reader the way the router does: a refusal becomes an error answer.
template <class Reader>
void read(Reader&& reader) {
    try {
        reader();
    } catch (const ArgError&) {
    } catch (const std::exception&) {
    }
}

void read_arguments(const InvokeArgs& args, const std::string& command) {
    std::vector<std::string> keys = {"path", "port", "request", "result", "options"};
    if (args.value.is_object()) {
        for (const auto& item : args.value.items()) keys.push_back(item.key());
    }
    for (const auto& key : keys) {
        read([&] { arg_string(args, command, key); });
        read([&] { arg_opt_string(args, command, key); });
        read([&] { arg_opt_bool(args, command, key); });
        read([&] { arg_u16(args, command, key); });
        read([&] { arg_opt_u64(args, command, key); });
        read([&] { arg_string_list(args, command, key, true); });
        read([&] {
            json options = arg_opt_object(args, command, key);
            for (const auto& item : options.items()) {
                read([&] { option_string(options, command, key, item.key()); });
                read([&] { option_bool(options, command, key, item.key()); });
            }
        });
    }
    read([&] { oauth::oauth_auth_request_arg(args); });
    read([&] { oauth::oauth_logout_request_arg(args); });
    read([&] { oauth::oauth_result_arg(args); });
    read([&] { oauth::oauth_token_exchange_request_arg(args); });
    if (args.is_bytes && args.value.is_string()) base64_decode(args.value.get_ref<const std::string&>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    ParsedCall message = parse_bridge_message(text, kToken);
    if (message.ok) {
        read_arguments(message.call.args, message.call.command);
        answer_envelope(Answer::success(message.call.args.value));
    } else {
        answer_envelope(Answer::failure(message.error));
    }

    // The scheme handler hands the header over as a C string: it ends at the first NUL.
    ParsedCall binary = parse_binary_call(BinaryCallRequest{"POST", "rizu://localhost", text.c_str()}, kToken);
    if (binary.ok) read_arguments(binary.call.args, binary.call.command);
    answer_envelope(Answer::failure(text));  // error texts may hold any bytes
    return 0;
}
