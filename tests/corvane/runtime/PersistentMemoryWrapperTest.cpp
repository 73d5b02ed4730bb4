#include "corvane/runtime/PersistentMemoryWrapper.h"

#include <gtest/gtest.h>

#include "corvane/runtime/ConversationBuffer.h"
#include "tests/corvane/runtime/FakeMessageStore.h"
#include "tests/corvane/runtime/MessageTokens.h"

using namespace corvane;
using namespace message_tokens;

TEST(PersistentMemoryWrapperTest, CopiesEveryNonSystemMessageAndReadsOnlyTheInnerMemory) {
    for (const bool failing : {false, true}) {
        auto inner = std::make_shared<ConversationBuffer>(40, messages({"uOld"}));
        auto store = std::make_shared<FakeMessageStore>(std::map<std::string, Tokens>{{"s1", {"uStored"}}}, failing);
        PersistentMemoryWrapper wrapper(inner, store, "s1");

        for (auto& m : messages({"sRules", "uQ0", "c1", "t0", "aA0"})) wrapper.add(std::move(m));

        // A failing store costs nothing but the copy.
        EXPECT_EQ(store->appended(), (Tokens{"s1:uQ0", "s1:c1", "s1:t0", "s1:aA0"})) << failing;
        EXPECT_EQ(tokens(wrapper.messages()), (Tokens{"sRules", "uOld", "uQ0", "c1", "t0", "aA0"})) << failing;
        EXPECT_EQ(tokens(wrapper.messages()), tokens(inner->messages())) << failing;
        wrapper.clear();
        EXPECT_TRUE(inner->messages().empty()) << failing;
        EXPECT_TRUE(store->deleted().empty()) << failing;
        EXPECT_TRUE(store->loads().empty()) << failing;
    }
}
