#include "gateway/GatewayResponses.h"
#include "gateway/GenerationError.h"
#include "gateway/RequestFailure.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmo::gateway {

namespace {

struct StatusCase {
    const char* name;
    std::optional<int> status;
    QByteArray body;
    std::optional<GenerationError> expected;
};

QByteArray errorObject(const char* code, const char* message) {
    QByteArray object = "{\"error\":{";
    if (code) {
        object += "\"code\":\"" + QByteArray(code) + "\"";
    }
    if (code && message) {
        object += ",";
    }
    if (message) {
        object += "\"message\":\"" + QByteArray(message) + "\"";
    }
    return object + "}}";
}

class StatusMapping : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusMapping, MapsStatusAndServerCodeToTheClientsError) {
    const StatusCase& c = GetParam();
    EXPECT_EQ(validateGatewayResponse(c.status, c.body), c.expected) << c.name;
}

const StatusCase kStatusCases[] = {
    {"success", 200, "not json at all", std::nullopt},
    {"success 299", 299, "", std::nullopt},
    {"not http", std::nullopt, errorObject("unauthorized", "x"), GenerationError::invalidResponse()},
    {"401 unauthorized", 401, errorObject("unauthorized", "Token expired"),
     GenerationError::authentication()},
    {"401 without code", 401, errorObject(nullptr, "Bad token"), GenerationError::validation("Bad token")},
    {"401 other code", 401, errorObject("nope", "Who?"), GenerationError::validation("Who?")},
    {"402 insufficient", 402, errorObject("insufficient_credits", "Out of credits"),
     GenerationError::insufficientCredits("Out of credits")},
    {"402 budget", 402, errorObject("beta_budget_exhausted", "Beta over"),
     GenerationError::insufficientCredits("Beta over")},
    {"402 other code", 402, errorObject("card_declined", "Declined"),
     GenerationError::validation("Declined")},
    {"400", 400, errorObject("invalid_request", "Prompt too long"),
     GenerationError::validation("Prompt too long")},
    {"422", 422, errorObject(nullptr, "Bad bars"), GenerationError::validation("Bad bars")},
    {"423", 423, errorObject(nullptr, "Locked"), GenerationError::upstream("Locked", false)},
    {"429 whatever the body", 429, errorObject("insufficient_credits", "x"), GenerationError::rateLimited()},
    {"499 whatever the body", 499, errorObject("unauthorized", "x"), GenerationError::cancelled()},
    {"500 empty body", 500, "", GenerationError::upstream("Gateway request failed (500).", true)},
    {"503", 503, errorObject("busy", "Try later"), GenerationError::upstream("Try later", true)},
    {"302 without location", 302, "", GenerationError::upstream("Gateway request failed (302).", false)},
    {"100", 100, "", GenerationError::upstream("Gateway request failed (100).", false)},
    {"error as text", 500, "{\"error\":\"Model exploded\"}",
     GenerationError::upstream("Model exploded", true)},
    {"error text on 402 has no code", 402, "{\"error\":\"Pay up\"}", GenerationError::validation("Pay up")},
    {"object without text message", 500, "{\"error\":{\"message\":42,\"code\":\"x\"}}",
     GenerationError::upstream("Gateway request failed (500).", true)},
    {"code that is not text", 401, "{\"error\":{\"message\":\"m\",\"code\":401}}",
     GenerationError::validation("m")},
    {"html body", 502, "<html>Bad gateway</html>",
     GenerationError::upstream("Gateway request failed (502).", true)},
    {"array body", 404, "[{\"error\":\"x\"}]", GenerationError::validation("Gateway request failed (404).")},
    {"error null", 400, "{\"error\":null}", GenerationError::validation("Gateway request failed (400).")},
};

INSTANTIATE_TEST_SUITE_P(Table, StatusMapping, testing::ValuesIn(kStatusCases));

TEST(StreamErrorCodes, MapEachCodeAndFallBackToUpstream) {
    const QString message = QStringLiteral("Something happened");
    const struct {
        std::optional<QString> code;
        bool retryable;
        GenerationError expected;
    } cases[] = {
        {QStringLiteral("unauthorized"), true, GenerationError::authentication()},
        {QStringLiteral("insufficient_credits"), false, GenerationError::insufficientCredits(message)},
        {QStringLiteral("invalid_api_key"), false, GenerationError::credentials()},
        {QStringLiteral("forbidden"), false, GenerationError::credentials()},
        {QStringLiteral("rate_limited"), false, GenerationError::rateLimited()},
        {QStringLiteral("cancelled"), true, GenerationError::cancelled()},
        {QStringLiteral("invalid_request"), true, GenerationError::validation(message)},
        {QStringLiteral("provider_validation"), false, GenerationError::validation(message)},
        {QStringLiteral("copyright"), false, GenerationError::validation(message)},
        {QStringLiteral("subscription"), false, GenerationError::validation(message)},
        {QStringLiteral("beta_budget_exhausted"), false, GenerationError::upstream(message, false)},
        {QStringLiteral("Rate_Limited"), true, GenerationError::upstream(message, true)},
        {std::nullopt, true, GenerationError::upstream(message, true)},
        {std::nullopt, false, GenerationError::upstream(message, false)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(generationErrorForCode(c.code, message, c.retryable), c.expected)
            << c.code.value_or("<none>").toStdString();
    }
}

TEST(GenerationErrorTexts, EveryCaseHasItsUserFacingDescription) {
    EXPECT_EQ(GenerationError::validation("Prompt too long").errorDescription(), "Prompt too long");
    EXPECT_EQ(GenerationError::insufficientCredits("Out of credits").errorDescription(), "Out of credits");
    EXPECT_EQ(GenerationError::upstream("Model down", true).errorDescription(), "Model down");
    EXPECT_EQ(GenerationError::authentication().errorDescription(), "Sign in again to generate audio.");
    EXPECT_EQ(GenerationError::credentials().errorDescription(),
              "The generation gateway rejected its credentials.");
    EXPECT_EQ(GenerationError::rateLimited().errorDescription(), "The generation gateway is rate limited.");
    EXPECT_EQ(GenerationError::cancelled().errorDescription(), "Generation was cancelled.");
    EXPECT_EQ(GenerationError::invalidResponse().errorDescription(),
              "The generation gateway returned an invalid response.");
}

TEST(GenerationErrorEquality, ComparesCaseAndPayload) {
    EXPECT_EQ(GenerationError::upstream("a", true), GenerationError::upstream("a", true));
    EXPECT_NE(GenerationError::upstream("a", true), GenerationError::upstream("a", false));
    EXPECT_NE(GenerationError::upstream("a", true), GenerationError::upstream("b", true));
    EXPECT_NE(GenerationError::validation("a"), GenerationError::insufficientCredits("a"));
    EXPECT_NE(GenerationError::cancelled(), GenerationError::rateLimited());
    EXPECT_EQ(GenerationError::credentials(), GenerationError::credentials());
}

TEST(RequestFailureTexts, TimeOutsAreNeverCancellations) {
    const RequestFailure timeout = RequestFailure::timedOut();
    const RequestFailure cancelled = RequestFailure::cancelled();
    EXPECT_EQ(timeout.kind(), RequestFailure::Kind::timedOut);
    EXPECT_NE(timeout, cancelled);
    EXPECT_EQ(timeout.description(), "The request timed out.");
    EXPECT_NE(timeout.description(), GenerationError::cancelled().errorDescription());
    const RequestFailure refusal = GenerationError::rateLimited();
    EXPECT_EQ(refusal.kind(), RequestFailure::Kind::generation);
    EXPECT_EQ(refusal.description(), "The generation gateway is rate limited.");
}

}  // namespace

}  // namespace velmo::gateway
