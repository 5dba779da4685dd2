// Reading and writing the sign-in records: reason texts, key orders and normalisation.
#include "oauth/records.hpp"

#include <gtest/gtest.h>

namespace rizu::oauth {
namespace {

// Folds both outcomes of a read into one string: get_if returns null when the variant holds the
// record instead of a reason, and the marker "<accepted>" then stands in. A table can so expect
// success and failure through the same string comparison.
template <class T>
std::string reason_of(const Read<T>& r) {
    auto* reason = std::get_if<std::string>(&r);
    return reason ? *reason : std::string("<accepted>");
}

// One row of the reason table. `record` is the short key that read_reason() dispatches on, and
// `input` is JSON text that is parsed only when the row runs.
struct ReasonCase {
    const char* record;
    const char* input;
    const char* reason;  // "<accepted>" when the record is read
};

// Picks the deserializer by the short record name. An unlisted name throws, so a mistyped key in
// the table fails the test instead of passing as some reason text.
std::string read_reason(const std::string& record, const json& v) {
    if (record == "auth") return reason_of(deserialize_oauth_auth_request(v));
    if (record == "logout") return reason_of(deserialize_oauth_logout_request(v));
    if (record == "tokens") return reason_of(deserialize_oauth_tokens(v));
    if (record == "result") return reason_of(deserialize_oauth_result(v));
    if (record == "exchange") return reason_of(deserialize_oauth_token_exchange_request(v));
    throw std::logic_error("unknown record");
}

TEST(OAuthRecords, ReasonTexts) {
    // The rows pin which error wins when several apply. In array form elements are read in order
    // and the length is judged where reading stops: [7] is both too short and of the wrong type,
    // and the type is reported, while ["google",null,0] has two good elements and is refused for
    // the third. In object form unknown keys are ignored, key case matters, and null counts as
    // "not given" for an optional field but as a wrong type for a required one.
    const ReasonCase cases[] = {
        {"auth", R"({"provider":"google"})", "<accepted>"},
        {"auth", R"({"provider":"google","force_reauth":null,"other":{"x":[1]}})", "<accepted>"},
        {"auth", R"(["google",true])", "<accepted>"},
        {"auth", R"(["google",null])", "<accepted>"},
        {"auth", R"(["google"])", "invalid length 1, expected struct OAuthAuthRequest with 2 elements"},
        {"auth", R"([])", "invalid length 0, expected struct OAuthAuthRequest with 2 elements"},
        {"auth", R"(["google",null,0])", "invalid length 3, expected fewer elements in array"},
        {"auth", R"([7])", "invalid type: integer `7`, expected a string"},
        {"auth", R"({})", "missing field `provider`"},
        {"logout", R"({})", "missing field `provider`"},
        {"auth", R"({"Provider":"google"})", "missing field `provider`"},
        {"auth", R"("google")", "invalid type: string \"google\", expected struct OAuthAuthRequest"},
        {"auth", R"("a\"b\\c\n")", "invalid type: string \"a\\\"b\\\\c\\n\", expected struct OAuthAuthRequest"},
        {"auth", R"(null)", "invalid type: null, expected struct OAuthAuthRequest"},
        {"auth", R"(true)", "invalid type: boolean `true`, expected struct OAuthAuthRequest"},
        {"auth", R"(-3)", "invalid type: integer `-3`, expected struct OAuthAuthRequest"},
        {"auth", R"(1.5)", "invalid type: floating point `1.5`, expected struct OAuthAuthRequest"},
        {"auth", R"({"provider":null})", "invalid type: null, expected a string"},
        {"auth", R"({"provider":"g","force_reauth":"true"})", "invalid type: string \"true\", expected a boolean"},
        {"logout", R"({"provider":"g","revoke_tokens":1})", "invalid type: integer `1`, expected a boolean"},
        {"logout", R"(["g",false])", "<accepted>"},
        // "provider" sorts before "success": its wrong type is named first.
        {"result", R"({"provider":7,"success":"yes"})", "invalid type: integer `7`, expected a string"},
        {"result", R"({"tokens":null})", "missing field `success`"},
        {"result", R"({"success":[],"provider":"x"})", "invalid type: sequence, expected a boolean"},
        {"result", R"({"success":true,"provider":"x","tokens":{"access_token":"a","expires_at":"e","token_type":"t"}})",
         "missing field `scope`"},
        {"result", R"({"success":true,"provider":"x","tokens":"abc"})",
         "invalid type: string \"abc\", expected struct OAuthTokens"},
        {"result", R"({"success":true,"provider":"x","tokens":{}, "error":5})", "invalid type: integer `5`, expected a string"},
        // In array form an error inside an element is named before a missing later element.
        {"result", R"([true,"x",{"access_token":1}])", "invalid type: integer `1`, expected a string"},
        {"result", R"([true,"x",null])", "invalid length 3, expected struct OAuthResult with 5 elements"},
        {"tokens", R"(["a",null,"e","s"])", "invalid length 4, expected struct OAuthTokens with 5 elements"},
        {"tokens", R"({"access_token":"a","refresh_token":{},"expires_at":"e","scope":"s","token_type":"t"})",
         "invalid type: map, expected a string"},
        {"exchange", R"({"code":"","redirect_uri":"r","code_verifier":"v","client_id":"c","token_url":"u",)"
                     R"("scope":null,"grant_type":null,"refresh_token":null})", "<accepted>"},
        {"exchange", R"({"code":"c","redirect_uri":"r","code_verifier":"v","client_id":"c"})", "missing field `token_url`"},
        {"exchange", R"(["c","r","v","c","u",null,null])",
         "invalid length 7, expected struct OAuthTokenExchangeRequest with 8 elements"},
        {"exchange", R"({})", "missing field `code`"},
    };
    for (const auto& c : cases) {
        // The rows share one EXPECT_EQ, so the trace is what tells which record and input failed.
        SCOPED_TRACE(std::string(c.record) + " " + c.input);
        EXPECT_EQ(read_reason(c.record, json::parse(c.input)), c.reason);
    }
}

TEST(OAuthRecords, ReadValues) {
    // std::get throws if the reader returned a reason instead of a record, so an unexpected
    // refusal ends the test here.
    auto auth = std::get<OAuthAuthRequest>(deserialize_oauth_auth_request(json::parse(R"(["google",true])")));
    EXPECT_EQ(auth.provider, "google");
    EXPECT_EQ(auth.force_reauth, std::optional<bool>(true));
    auth = std::get<OAuthAuthRequest>(deserialize_oauth_auth_request(json::parse(R"({"provider":""})")));
    EXPECT_EQ(auth.provider, "");
    // A key left out stays an empty optional and does not turn into false, so callers can tell
    // "not asked" from "asked for no".
    EXPECT_FALSE(auth.force_reauth.has_value());

    // Array form is positional: "id" is the fourth element and lands in client_id, "s" the sixth
    // in scope, null the seventh in grant_type and "" the eighth in refresh_token.
    auto ex = std::get<OAuthTokenExchangeRequest>(deserialize_oauth_token_exchange_request(
        json::parse(R"(["c","r","v","id","u","s",null,""])")));
    EXPECT_EQ(ex.client_id, "id");
    EXPECT_EQ(ex.scope, std::optional<std::string>("s"));
    EXPECT_FALSE(ex.grant_type.has_value());
    EXPECT_EQ(ex.refresh_token, std::optional<std::string>(""));  // empty is not "not given"
}

TEST(OAuthRecords, ArgumentReadersWrapTheReason) {
    // `read` is a generic parameter because each argument reader returns a different type. The
    // returned value is dropped, as only the thrown ArgError matters here; reaching ADD_FAILURE
    // means the reader accepted the arguments.
    auto expect_error = [](auto read, const json& args, const std::string& text) {
        try {
            read(InvokeArgs{args, false});
            ADD_FAILURE() << "accepted " << args.dump();
        } catch (const ArgError& e) {
            EXPECT_EQ(e.text, text);
        }
    };
    expect_error(oauth_result_arg, json::parse(R"({"result":{"success":true}})"),
                 "invalid args `result` for command `oauth_complete_flow`: missing field `provider`");
    // A failure inside the nested tokens gets the same prefix as one at the top level: the text
    // names the missing field but not the path to it.
    expect_error(oauth_result_arg,
                 json::parse(R"({"result":{"success":true,"provider":"p","tokens":{"access_token":"a",)"
                             R"("expires_at":"e","token_type":"t"}}})"),
                 "invalid args `result` for command `oauth_complete_flow`: missing field `scope`");
    // A null under the key still reaches the record reader and gives its type reason, whereas the
    // absent key in the next case gives a text of its own that names command and key.
    expect_error(oauth_auth_request_arg, json::parse(R"({"request":null})"),
                 "invalid args `request` for command `oauth_authenticate`: invalid type: null, expected struct "
                 "OAuthAuthRequest");
    expect_error(oauth_logout_request_arg, json::object(),
                 "invalid args `request` for command `oauth_logout`: command oauth_logout missing required key request");
    // An empty array is taken as the positional form with no elements, so the reason is about
    // length and not about a missing `code`.
    expect_error(oauth_token_exchange_request_arg, json::parse(R"({"request":[]})"),
                 "invalid args `request` for command `oauth_exchange_code`: invalid length 0, expected struct "
                 "OAuthTokenExchangeRequest with 8 elements");
}

TEST(OAuthRecords, ResultIsWrittenNormalisedInByteOrder) {
    auto r = std::get<OAuthResult>(
        deserialize_oauth_result(json::parse(R"({"success":false,"provider":"box","extra":{"a":1}})")));
    // Keys come out sorted, not in declared order, and unset optionals are written as null, so all
    // five keys are present. The unknown "extra" from the input is gone after the round trip.
    EXPECT_EQ(serialize_oauth_result(r).dump(),
              R"({"error":null,"error_description":null,"provider":"box","success":false,"tokens":null})");

    // The positions are success, provider, tokens, error, error_description: the null in fourth
    // place leaves error unset, and "d" goes to error_description. The null inside the nested
    // array is the refresh token.
    r = std::get<OAuthResult>(deserialize_oauth_result(json::parse(R"([true,"od",["a",null,"2030-01-01T00:00:00Z","s","Bearer"],null,"d"])")));
    EXPECT_EQ(serialize_oauth_result(r).dump(),
              R"({"error":null,"error_description":"d","provider":"od","success":true,"tokens":)"
              R"({"access_token":"a","expires_at":"2030-01-01T00:00:00Z","refresh_token":null,"scope":"s","token_type":"Bearer"}})");
}

TEST(OAuthRecords, TextWritersKeepDeclaredOrder) {
    std::string out;
    // Unlike the sorted output above, these writers put text straight into `out` in field order,
    // so "provider" comes before "is_authenticated".
    serialize_provider_status({"dropbox", false, std::nullopt, std::nullopt}, out);
    EXPECT_EQ(out, R"({"provider":"dropbox","is_authenticated":false,"expires_at":null,"last_refresh":null})");

    // Clearing between calls keeps each comparison to the output of a single writer call.
    out.clear();
    serialize_provider_status_list({}, out);
    EXPECT_EQ(out, "[]");
    out.clear();
    serialize_provider_info_list({}, out);
    EXPECT_EQ(out, "[]");

    out.clear();
    serialize_provider_info_list({{"a\"\n", "A", true}, {"b", "B\x01", false}}, out);
    EXPECT_EQ(out, R"([{"name":"a\"\n","display_name":"A","enabled":true},{"name":"b","display_name":"B\u0001","enabled":false}])");

    out.clear();
    serialize_provider_status_list({{"g", true, "2030", "2029"}}, out);
    EXPECT_EQ(out, R"([{"provider":"g","is_authenticated":true,"expires_at":"2030","last_refresh":"2029"}])");
}

}  // namespace
}  // namespace rizu::oauth
