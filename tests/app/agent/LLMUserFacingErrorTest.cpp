/*
 * Tests AgentLLMUserFacingError, which reads an error and the failures beneath it and names one of
 * three causes a user can act on (invalid key, insufficient balance, network unreachable), or
 * none. The cases check the precedence among causes and how deep a chain is read. They also check
 * how status codes are pulled from texts, the fixed descriptions, and the redaction of bearer
 * tokens in the generic message. The last ones show that a request failure reported as an llmError
 * is judged by the client's error beneath it, not by its text.
 */
#include "app/agent/AgentLLMUserFacingError.h"

#include <gtest/gtest.h>

using namespace pimo;
using corvane::AgentError;
using corvane::Error;
using corvane::LLMClientError;
using corvane::OtherError;
using corvane::TransportError;
using Case = AgentLLMUserFacingError::Case;

namespace {

// The client's HTTP failure; its description takes the form shown in
// StatusCodesAreReadFromTheClientsDescription.
Error http(int status, std::string message) { return LLMClientError::httpError(status, std::move(message)); }
// The other fields are fixed, so only the kind can change the result.
Error transport(TransportError::Kind kind) { return TransportError{kind, 0, "curl says no"}; }
Error other(std::string message) { return OtherError{std::move(message), "test"}; }

// `inner` beneath `depth - 1` plain wrappers, so it is the depth-th link.
std::vector<Error> chainWith(Error inner, std::size_t depth) {
    std::vector<Error> chain;
    // Depth 1 gives the inner error alone; depth 2 gives one wrapper, then the inner error.
    for (std::size_t i = 1; i < depth; ++i) chain.push_back(other("请求未完成"));
    chain.push_back(std::move(inner));
    return chain;
}

}  // namespace

TEST(LLMUserFacingErrorTest, ClassifiesTheCausesUsersCanActOn) {
    using K = TransportError::Kind;
    struct Row {
        const char* name;
        std::vector<Error> chain;
        std::optional<Case> expected;
    };
    // The rows fix the precedence. A 402 or balance phrase beats an invalid key, and an invalid
    // key beats a timeout. A 429 counts only with quota wording, and a 403 only with a key word.
    // Codes outside 100-599 and full-width digits are not statuses, and only the first eight links
    // of a chain are read.
    const std::vector<Row> rows = {
        {"401 without other hints", {http(401, "bad request")}, Case::invalidAPIKey},
        {"401 from a failed stream chunk", {AgentError::llmError("请求失败 (401)：bad request")}, Case::invalidAPIKey},
        {"invalid-key phrase without a status",
         {AgentError::llmError("Invalid API Key provided")},
         Case::invalidAPIKey},
        {"403 with a key word", {http(403, "check your key")}, Case::invalidAPIKey},
        {"403 for anything else", {http(403, "region forbidden")}, std::nullopt},
        {"429 rate limit", {http(429, "Too many requests, slow down")}, std::nullopt},
        {"429 out of quota", {http(429, "You exceeded your current quota")}, Case::insufficientBalance},
        {"402 wins over an invalid key", {http(402, "invalid api key")}, Case::insufficientBalance},
        {"401 with a balance phrase", {http(401, "账户余额不足")}, Case::insufficientBalance},
        {"402 from a failed stream chunk",
         {AgentError::llmError("请求失败 (402)：Payment Required")},
         Case::insufficientBalance},
        {"a status inside a JSON body", {http(500, R"({"error":{"code": 402}})")}, Case::insufficientBalance},
        {"a status key", {other("upstream status_code=401")}, Case::invalidAPIKey},
        {"HTTP and a code outside 100-599", {other("HTTP 600 from proxy")}, std::nullopt},
        {"full-width digits are no status", {other("HTTP ４０１ from proxy")}, std::nullopt},
        {"not connected", {transport(K::notConnectedToInternet)}, Case::networkUnreachable},
        {"host not found", {transport(K::cannotFindHost)}, Case::networkUnreachable},
        {"other transport failures", {transport(K::badServerResponse)}, std::nullopt},
        {"timeout text from a stream chunk", {AgentError::llmError("请求超时。")}, Case::networkUnreachable},
        {"timeout text in English", {other("The request timed out.")}, Case::networkUnreachable},
        {"an invalid key wins over a timeout", {other("request timed out: unauthorized")}, Case::invalidAPIKey},
        {"nested: the transport failure beneath a wrapper", chainWith(transport(K::notConnectedToInternet), 2),
         Case::networkUnreachable},
        {"nested: the status beneath a wrapper", chainWith(http(401, "nope"), 2), Case::invalidAPIKey},
        {"nested: the eighth link is still read", chainWith(transport(K::cannotConnectToHost), 8),
         Case::networkUnreachable},
        {"nested: the ninth link is not", chainWith(transport(K::notConnectedToInternet), 9), std::nullopt},
        {"nested: nor the status of the ninth link", chainWith(http(402, "pay"), 9), std::nullopt},
        {"a cancelled run", {AgentError::cancelled()}, std::nullopt},
        {"a tool failure", {AgentError::toolTimeout("search")}, std::nullopt},
    };
    for (const auto& row : rows) {
        const auto classified = AgentLLMUserFacingError::classify(row.chain);
        if (row.expected) {
            ASSERT_TRUE(classified) << row.name;
            EXPECT_EQ(classified->kind(), *row.expected) << row.name;
        } else {
            // gtest builds this message only when the check fails, that is when classified holds a
            // value, so the dereference is reached only then.
            EXPECT_FALSE(classified) << row.name << " gave " << classified->errorDescription();
        }
    }
}

TEST(LLMUserFacingErrorTest, StatusCodesAreReadFromTheClientsDescription) {
    const Error error = http(401, "bad request");
    // The texts are the description followed by the status and message.
    const auto texts = AgentLLMUserFacingError::collectErrorTexts(std::span<const Error>(&error, 1));
    EXPECT_EQ(texts, "请求失败 (401)：bad request 401 bad request");
    // Found by the client's own form and by the bare parentheses; the appended code alone counts not.
    EXPECT_EQ(AgentLLMUserFacingError::statusCodes(texts), (std::vector<int>{401, 401}));
    // "http 404" and "HTTP500" match with or without a space, and a "status" key matches; 099 in
    // parentheses is outside 100-599 and dropped.
    EXPECT_EQ(AgentLLMUserFacingError::statusCodes("http 404 then HTTP500, \"status\": 503 and (099)"),
              (std::vector<int>{404, 500, 503}));
}

TEST(LLMUserFacingErrorTest, DescriptionsAndTheRedactedFallback) {
    EXPECT_EQ(AgentLLMUserFacingError::invalidAPIKey().errorDescription(),
              "API Key 无效或未授权。请在「设置」→ 大模型配置中检查厂商与 API Key 是否正确、未过期，保存后重试。");
    EXPECT_EQ(AgentLLMUserFacingError::insufficientBalance().errorDescription(),
              "模型余额或调用额度不足。请在厂商控制台充值或提升额度，也可更换有余额的 API Key 后重试。");
    EXPECT_EQ(AgentLLMUserFacingError::networkUnreachable().errorDescription(),
              "无法连接大模型 API（请求超时或被中断）。\n若使用 OpenAI，在大陆通常需 VPN，或改用 DeepSeek / 豆包，"
              "或在「自定义」中填入可访问的中转 Base URL。");
    // Only the token after "Bearer " is masked.
    EXPECT_EQ(AgentLLMUserFacingError::generic("Authorization: Bearer abc.def-123").errorDescription(),
              "Authorization: Bearer ****");

    // Unclassified errors fall back to their redacted text; a classified one gets its cause's
    // fixed description.
    EXPECT_EQ(AgentLLMUserFacingError::userFacingMessage(other("gateway said Bearer abc.def-123 is bad")),
              "gateway said Bearer **** is bad");
    EXPECT_EQ(AgentLLMUserFacingError::userFacingMessage(http(401, "nope")),
              AgentLLMUserFacingError::invalidAPIKey().errorDescription());
}

TEST(LLMUserFacingErrorTest, AnExplanationReportedInPlaceOfTheFailureClassifiesTheSame) {
    for (const auto& explanation :
         {AgentLLMUserFacingError::invalidAPIKey(), AgentLLMUserFacingError::insufficientBalance(),
          AgentLLMUserFacingError::networkUnreachable()}) {
        // An explanation turned back into an error keeps its description and classifies as the
        // same explanation, so reporting it in place of the failure keeps its meaning.
        const auto error = explanation.asError();
        EXPECT_EQ(error.description(), explanation.errorDescription());
        EXPECT_EQ(AgentLLMUserFacingError::classify(error), explanation);
    }
}

// The loop reports a failed request as an llmError whose text is the client's description; the
// client's own error beneath it decides, by its kind and its status, not by that text.
TEST(LLMUserFacingErrorTest, AFailedRequestIsReadByTheClientsErrorBeneathIt) {
    using K = TransportError::Kind;
    // The llmError's text is the failure's description, and the failure is kept beneath it.
    const auto reported = [](Error failure) { return Error(AgentError::llmError(failure.description(), failure)); };
    struct Row {
        const char* name;
        Error error;
        std::optional<Case> expected;
    };
    // Connection, lookup, TLS and timeout kinds mean the network is unreachable; a bad server
    // response and a 429 without quota wording classify as nothing.
    const std::vector<Row> rows = {
        {"connection refused", reported(transport(K::cannotConnectToHost)), Case::networkUnreachable},
        {"name lookup failed", reported(transport(K::dnsLookupFailed)), Case::networkUnreachable},
        {"host not found", reported(transport(K::cannotFindHost)), Case::networkUnreachable},
        {"connection lost", reported(transport(K::networkConnectionLost)), Case::networkUnreachable},
        {"TLS handshake failed", reported(transport(K::secureConnectionFailed)), Case::networkUnreachable},
        {"timed out", reported(transport(K::timedOut)), Case::networkUnreachable},
        {"not HTTP", reported(transport(K::badServerResponse)), std::nullopt},
        {"payment required", reported(http(402, "pay")), Case::insufficientBalance},
        {"rate limited", reported(http(429, "slow down")), std::nullopt},
        {"a status only in the text counts not when the failure is known",
         Error(AgentError::llmError("请求失败 (401)：busy", http(503, "busy"))), std::nullopt},
    };
    for (const auto& row : rows) {
        const auto classified = AgentLLMUserFacingError::classify(row.error);
        EXPECT_EQ(classified ? std::optional(classified->kind()) : std::nullopt, row.expected) << row.name;
    }
    EXPECT_EQ(AgentLLMUserFacingError::userFacingMessage(reported(transport(K::cannotConnectToHost))),
              AgentLLMUserFacingError::networkUnreachable().errorDescription());
}

TEST(LLMUserFacingErrorTest, AnErrorsChainFollowsTheFailuresBeneathIt) {
    const Error refused = transport(TransportError::Kind::cannotConnectToHost);
    const Error reported = AgentError::llmError(refused.description(), refused);
    // The chain lists the error, then each failure it wraps.
    const auto chain = AgentLLMUserFacingError::errorChain(reported);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0], reported);
    EXPECT_EQ(chain[1], refused);
    EXPECT_EQ(AgentLLMUserFacingError::errorChain(refused), std::vector<Error>{refused});
    // The transport failure's description gives no status codes.
    EXPECT_EQ(AgentLLMUserFacingError::chainStatusCodes(chain), std::vector<int>{});
    // Both the HTTP status and the code in its JSON body are found, in that order.
    EXPECT_EQ(AgentLLMUserFacingError::chainStatusCodes(std::vector<Error>{http(500, R"({"code": 402})")}),
              (std::vector<int>{500, 402}));
    // A text alone is read by every pattern: the client's form and the bare parentheses.
    EXPECT_EQ(AgentLLMUserFacingError::chainStatusCodes(std::vector<Error>{AgentError::llmError("请求失败 (401)：x")}),
              (std::vector<int>{401, 401}));
}
