#include "corvane/clients/SecretMask.h"

#include <gtest/gtest.h>

#include "corvane/runtime/LLMClientError.h"
#include "tests/support/clients/EchoAtTheCut.h"
#include "tests/support/clients/KeyEncodings.h"

using namespace corvane;
using namespace corvane::testing;

TEST(SecretMaskTest, MasksEachCredentialInEveryFormItIsEchoedIn) {
    const SecretMask mask({"AKIA/Zm9v+YmFy=", " 3f2a9c1e-7b4d \n", "none", ""});
    const std::pair<std::string, std::string> cases[] = {
        {"key AKIA/Zm9v+YmFy= rejected", "key **** rejected"},
        {R"({"key":"AKIA\/Zm9v+YmFy="})", R"({"key":"****"})"},
        {"?key=AKIA%2FZm9v%2BYmFy%3D&x=1", "?key=****&x=1"},
        {"x-api-key: 3f2a9c1e-7b4d", "x-api-key: ****"},  // the trimmed form
        {"twice: 3f2a9c1e-7b4d3f2a9c1e-7b4d", "twice: ********"},
        {"none of the placeholders is masked", "none of the placeholders is masked"},
    };
    for (const auto& [text, masked] : cases) EXPECT_EQ(mask.apply(text), masked) << text;

    EXPECT_EQ(SecretMask().apply("AKIA/Zm9v+YmFy="), "AKIA/Zm9v+YmFy=");
    EXPECT_EQ(mask.apply(Error(LLMClientError::httpError(401, "bad AKIA/Zm9v+YmFy="))),
              Error(LLMClientError::httpError(401, "bad ****")));
    EXPECT_EQ(mask.apply(Error(LLMClientError::invalidURL("https://x?k=3f2a9c1e-7b4d"))),
              Error(LLMClientError::invalidURL("https://x?k=****")));
    EXPECT_EQ(mask.apply(Error(TransportError{TransportError::Kind::other, 3, "URL 3f2a9c1e-7b4d"})),
              Error(TransportError{TransportError::Kind::other, 3, "URL ****"}));
}

// Whatever shape the key has and whichever encoder wrote it back, the whole echo is masked and
// the text around it is kept.
TEST(SecretMaskTest, MasksEveryEncodingOfEveryKeyShape) {
    for (const auto& key : keyShapes()) {
        const SecretMask mask({key});
        for (const auto& encoding : keyEncodings()) {
            const auto echo = encoding.encode(key);
            EXPECT_EQ(mask.apply("key «" + echo + "» rejected"), "key «****» rejected")
                << encoding.name << ": " << echo;
            EXPECT_EQ(mask.apply(echo + echo), "********") << encoding.name << ": " << echo;
        }
    }
}

// A character written in two forms that start alike ("\\" and "\\u005C") is matched either way,
// references with any number of leading zeros too, and a near miss is left as it stands.
TEST(SecretMaskTest, MatchesMixedFormsAndLeavesNearMisses) {
    const SecretMask mask({R"(ab\cd/ef)"});
    const std::pair<std::string, std::string> cases[] = {
        {R"(ab\\cd\/ef)", "****"},
        {R"(ab\u005ccd%2fef)", "****"},
        {R"(ab\\cd/ef!)", "****!"},
        {"ab&#0092;cd&#X0002f;ef", "****"},
        {"ab&#000000000000000000000000000000092;cd&#47;ef", "****"},
        {R"(ab\\cd/eF)", R"(ab\\cd/eF)"},
        {R"(ab\\c)", R"(ab\\c)"},
        {"ab&#0093;cd/ef", "ab&#0093;cd/ef"},
        {"ab&#92cd/ef", "ab&#92cd/ef"},
        {"ab&#x;cd/ef", "ab&#x;cd/ef"},
    };
    for (const auto& [text, masked] : cases) EXPECT_EQ(mask.apply(text), masked) << text;
}

// A text read a little past a limit, as an error body is, and cut there: an echo across the cut is
// masked whole, and masking the echoes before the cut brings in nothing from past it, so the first
// part of an echo that the read split never shows.
TEST(SecretMaskTest, APrefixKeepsNoPartOfAnEchoAtItsCut) {
    constexpr std::size_t kLimit = 2048;
    for (const auto& key : keyShapes()) {
        const SecretMask mask({key});
        const auto readLimit = kLimit + mask.longestEchoBytes();
        for (const auto& encoding : keyEncodings()) {
            for (const auto& echo : EchoAtTheCut::around(encoding.encode(key), kLimit)) {
                EXPECT_EQ(mask.maskedPrefix(std::string_view(echo.body).substr(0, readLimit), kLimit), echo.kept)
                    << encoding.name << ", " << echo.name << ": " << key;
            }
        }
    }

    // Each credential's masks move the cut on: here the second key's echo spans it once the first
    // key's echo is masked.
    const SecretMask two({"AKIA/Zm9v+YmFy=", "3f2a9c1e-7b4d"});
    EXPECT_EQ(two.maskedPrefix("AKIA/Zm9v+YmFy=3f2a9c1e-7b4d tail", 20), "********");
    EXPECT_EQ(two.maskedPrefix("AKIA/Zm9v+YmFy= 3f2a9c1e-7b4d", 16), "**** ");  // a cut where an echo starts
    EXPECT_EQ(two.maskedPrefix("AKIA/Zm9v+YmFy= 3f2a9c1e-7b4d", 17), "**** ****");
    EXPECT_EQ(SecretMask().maskedPrefix("no credentials", 2), "no");
    EXPECT_EQ(two.maskedPrefix("short", kLimit), "short");
    // A text that ends inside what may be an echo: masked from its start when more was read than is
    // kept (the rest of the echo lay past the read), kept when all of it is.
    EXPECT_EQ(two.maskedPrefix("key AKIA/Zm9v", 6), "key **");
    EXPECT_EQ(two.maskedPrefix("key AKIA/Zm9v", kLimit), "key AKIA/Zm9v");
}
