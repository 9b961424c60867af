/*
 * Checks the cloud HTTP client in two layers: parse_json, which turns a finished response into a
 * typed record or an error, and CloudClient, which builds and sends the requests. The parsing
 * tests need no network, as they hand in responses made on the spot. The client tests run against
 * a StandInCloud, which serves routed answers and records what it receives, so the requests can be
 * compared afterwards.
 */
#include <gtest/gtest.h>

#include "cloud/client.hpp"
#include "support/error_printer.hpp"
#include "support/stand_in_cloud.hpp"

namespace taliro::cloud {
namespace {

using testing::StandInCloud;

// max_display_eur is written as the integer 20 on purpose: the field is a floating-point one, so
// the record writes it back as 20.0.
constexpr const char* kMe =
    R"({"install_id":"inst-1","spend_display_eur":1.5,"max_display_eur":20,)"
    R"("balance_display_eur":18.5,"currency":"EUR","markup_multiplier":1.25,)"
    R"("default_model":"m","low_balance":false,"out_of_credit":true})";

// Makes a response without a server. The content type says JSON even where the body is plain text,
// so the outcome of a case rests on its label, status and body.
HttpResponse answer(std::uint16_t status, std::string body) {
    return {.status = status, .content_type = "application/json", .text = std::move(body)};
}

TEST(ParseJsonTest, FailureStatusBecomesApiErrorWithTheLabelAndTheBodyUnchanged) {
    const std::string json_body = R"({"error":{"message":"Invalid key"}})";
    // The status is judged before the body: the 401 body is valid JSON and still comes back as raw
    // text behind the label. An empty body leaves the label with its colon and space, and a 302
    // counts as a failure like 4xx and 5xx.
    const std::vector<std::tuple<std::string, HttpResponse, ApiErrorDetail>> cases = {
        {"me", answer(500, "boom"), {"TaliroCloud", 500, "me: boom"}},
        {"me", answer(401, json_body), {"TaliroCloud", 401, "me: " + json_body}},
        {"checkout/topup", answer(402, ""), {"TaliroCloud", 402, "checkout/topup: "}},
        {"register", answer(302, "moved"), {"TaliroCloud", 302, "register: moved"}},
    };
    for (const auto& [label, response, detail] : cases)
        EXPECT_EQ(parse_json<PortalResponse>(label, response).error(), TaliroError(detail))
            << label;
}

TEST(ParseJsonTest, UndecodableBodiesNameTheLabelAndShowTheBodyExceptForRegister) {
    struct Case {
        std::string label;
        std::string body;
        std::string message;
    };
    // Rows labelled register expect a message without the body, because that body can hold the
    // issued key. In the last row the text breaks off after 40 characters, so the message gives
    // only column 41, one past the end, and none of the key.
    const std::vector<Case> cases = {
        {"checkout/topup", R"({"checkout_url":"https://pay"})",
         "cloud checkout/topup response parse error: missing field `session_id`. Body: "
         R"({"checkout_url":"https://pay"})"},
        {"checkout/topup", R"({"checkout_url":"u","session_id":7})",
         "cloud checkout/topup response parse error: invalid type for field `session_id`: "
         R"(expected a string, found number. Body: {"checkout_url":"u","session_id":7})"},
        {"checkout/topup", "[]",
         "cloud checkout/topup response parse error: expected a JSON object, found array. Body: "
         "[]"},
        {"checkout/topup", "<html>oops</html>",
         "cloud checkout/topup response parse error: parse error at line 1, column 1: syntax "
         "error while parsing value - invalid literal. Body: <html>oops</html>"},
        {"register", R"({"install_id":"i","litellm_key":"sk-secret","proxy_base_url":"p"})",
         "cloud register response parse error: missing field `default_model`"},
        // A number no double holds is refused like any other bad text, not thrown.
        {"checkout/topup", R"({"checkout_url":"u","session_id":"s","n":1e400})",
         "cloud checkout/topup response parse error: number overflow. Body: "
         R"({"checkout_url":"u","session_id":"s","n":1e400})"},
        {"register", R"({"litellm_key":"sk-secret","n":-6e66666})",
         "cloud register response parse error: number overflow"},
        {"register", R"({"install_id":"i","litellm_key":"sk-secr)",
         "cloud register response parse error: parse error at line 1, column 41: syntax error "
         "while parsing value - invalid string: missing closing quote"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const TaliroError expected(ErrorKind::ParseError, c.message);
        // The label chooses the record type as well as the wording. Both branches answer 200, so
        // only the body can make the call fail.
        if (c.label == "register")
            EXPECT_EQ(parse_json<RegisterResponse>(c.label, answer(200, c.body)).error(), expected);
        else
            EXPECT_EQ(parse_json<CheckoutResponse>(c.label, answer(200, c.body)).error(), expected);
    }
}

TEST(ParseJsonTest, UnknownFieldsAreIgnoredAndTheRecordKeepsItsOrder) {
    // kMe + 1 skips the opening brace of kMe, so the joined text is one object that begins with
    // the unknown member extra.
    const std::string body = std::string(R"({"extra":[1,2],)") + (kMe + 1);
    const auto me = parse_json<MeResponse>("me", answer(200, body));
    ASSERT_TRUE(me) << me.error().display();
    EXPECT_EQ(to_json_text(to_value(*me)),
              R"({"install_id":"inst-1","spend_display_eur":1.5,"max_display_eur":20.0,)"
              R"("balance_display_eur":18.5,"currency":"EUR","markup_multiplier":1.25,)"
              R"("default_model":"m","low_balance":false,"out_of_credit":true})");

    // 201 counts as success too. The answer puts session_id first and adds mode, but the record is
    // written with checkout_url first and without mode.
    const auto checkout = parse_json<CheckoutResponse>(
        "checkout/topup", answer(201, R"({"session_id":"s","checkout_url":"c","mode":"x"})"));
    ASSERT_TRUE(checkout);
    EXPECT_EQ(to_json_text(to_value(*checkout)), R"({"checkout_url":"c","session_id":"s"})");
}

TEST(CloudClientTest, RequestsHaveTheirMethodPathHeadersAndBody) {
    StandInCloud cloud;
    cloud.route("GET", "/api/me", {.body = kMe});
    cloud.route("POST", "/api/register",
                {.body = R"({"install_id":"i","litellm_key":"k","proxy_base_url":"p",)"
                         R"("default_model":"m"})"});
    cloud.route("GET", "/api/portal", {.body = R"({"portal_url":"https://portal"})"});
    cloud.route("POST", "/api/checkout/topup",
                {.body = R"({"checkout_url":"c","session_id":"s"})"});

    auto client = CloudClient::create(cloud.base_url());
    ASSERT_TRUE(client);
    EXPECT_TRUE(client->me("sk-1"));
    EXPECT_EQ(client->register_installation()->litellm_key, "k");
    EXPECT_EQ(client->portal("sk-1")->portal_url, "https://portal");
    // 0 and 4294967295 are the two ends of the unsigned 32-bit range, so a signed or narrower
    // conversion on the way to the query string would show up as another number.
    EXPECT_EQ(client->create_topup("sk-1", 0)->checkout_url, "c");
    EXPECT_TRUE(client->create_topup("sk-1", 4294967295u));

    struct Expected {
        std::string method, path, query;
        std::optional<std::string> authorization, content_type;
        std::string body;
    };
    // Rows stand in the order of the calls above, since requests are matched by index. Registering
    // is the one call without a key and the one with a body and a content type. nullopt means that
    // the header is absent, which differs from an empty value.
    const std::vector<Expected> expected = {
        {"GET", "/api/me", "", "Bearer sk-1", std::nullopt, ""},
        {"POST", "/api/register", "", std::nullopt, "application/json", "{}"},
        {"GET", "/api/portal", "", "Bearer sk-1", std::nullopt, ""},
        {"POST", "/api/checkout/topup", "pack=0", "Bearer sk-1", std::nullopt, ""},
        {"POST", "/api/checkout/topup", "pack=4294967295", "Bearer sk-1", std::nullopt, ""},
    };
    const auto requests = cloud.requests();
    // Has to stop the test on a mismatch, because the loop below indexes requests by the size of
    // expected.
    ASSERT_EQ(requests.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(requests[i].method, expected[i].method);
        EXPECT_EQ(requests[i].path, expected[i].path);
        EXPECT_EQ(requests[i].query, expected[i].query);
        EXPECT_EQ(requests[i].header("Authorization"), expected[i].authorization);
        EXPECT_EQ(requests[i].header("Content-Type"), expected[i].content_type);
        EXPECT_EQ(requests[i].header("User-Agent"), std::nullopt);
        EXPECT_EQ(requests[i].body, expected[i].body);
    }
}

TEST(CloudClientTest, BaseUrlIsUsedAsGivenAndUnreachableServiceIsANetworkError) {
    StandInCloud cloud;
    // The path is appended to the base URL as it stands, so a trailing slash ends up doubled. No
    // answer is routed here: the result is thrown away and only the recorded path counts.
    auto slashed = CloudClient::create(cloud.base_url() + "/");
    (void)slashed->me("k");
    EXPECT_EQ(cloud.requests().at(0).path, "//api/me");

    // Creating the client does not contact the service, so an address where nothing listens shows
    // up only with the first request.
    auto nowhere = CloudClient::create(testing::kNoCloud);
    const auto me = nowhere->me("k");
    ASSERT_FALSE(me);
    EXPECT_EQ(me.error().kind(), ErrorKind::NetworkError);
    EXPECT_NE(me.error().text().find("127.0.0.1"), std::string::npos) << me.error().text();
}

}  // namespace
}  // namespace taliro::cloud
