#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvane/base/DetachedTask.h"
#include "corvane/runtime/AgentContext.h"
#include "corvane/runtime/LLMClient.h"
#include "tests/support/base/Signal.h"

// A language-model client that answers from a script, one scripted answer per request in order, and
// records every request it gets. A request beyond the script ends with an error, so a run that asks
// more often than the test expected fails instead of hanging.
class FakeLLMClient : public corvane::LLMClient {
public:
    struct Answer {
        std::vector<corvane::LLMStreamChunk> chunks;
        std::optional<corvane::Error> endError = std::nullopt;  // how the stream ends; nothing: normally
        // After the chunks, keep the stream open until the request's context is cancelled, then end
        // it with AgentError::cancelled, as a real client does; a hold that no cancel ends within
        // Signal::kBound ends with another error.
        bool holdUntilCancelled = false;
    };

    struct Request {
        std::vector<corvane::LLMMessage> messages;
        std::vector<corvane::LLMToolSpec> tools;
        corvane::LLMConfig config;
        std::shared_ptr<corvane::AgentContext> context;
    };

    explicit FakeLLMClient(std::vector<Answer> script = {}) : script_(script.begin(), script.end()) {}

    void enqueue(Answer answer) {
        std::lock_guard lock(mutex_);
        script_.push_back(std::move(answer));
    }

    // Runs inside send() with the request's index (from 0), before the answer is delivered; set it
    // before the run starts.
    std::function<void(std::size_t)> onSend;

    corvane::Stream<corvane::LLMStreamChunk> send(std::vector<corvane::LLMMessage> messages,
                                                  std::vector<corvane::LLMToolSpec> tools, corvane::LLMConfig config,
                                                  std::shared_ptr<corvane::AgentContext> context) override {
        std::optional<Answer> answer;
        std::size_t index = 0;
        {
            std::lock_guard lock(mutex_);
            index = requests_.size();
            requests_.push_back({std::move(messages), std::move(tools), config, context});
            if (!script_.empty()) {
                answer = std::move(script_.front());
                script_.pop_front();
            }
        }
        if (onSend) onSend(index);
        auto [producer, stream] = corvane::makeStream<corvane::LLMStreamChunk>();
        if (!answer) {
            producer.finish(corvane::OtherError{"no scripted answer", "FakeLLMClient"});
            return stream;
        }
        for (auto& chunk : answer->chunks) producer.yield(std::move(chunk));
        if (answer->holdUntilCancelled) {
            corvane::spawnDetached("fake-llm", [producer, context] {
                if (Signal::waitForStop(context ? context->cancellationToken() : std::stop_token{}))
                    producer.finish(corvane::AgentError::cancelled());
                else
                    producer.finish(corvane::AgentError::llmError("held to the end: never cancelled"));
            });
        } else if (answer->endError) {
            producer.finish(*answer->endError);
        } else {
            producer.finish();
        }
        return stream;
    }

    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // An answer with the given text and a done chunk, usage before done when given.
    static Answer text(std::string content, std::optional<corvane::LLMTokenUsage> usage = std::nullopt) {
        Answer answer;
        answer.chunks.push_back(corvane::LLMStreamChunk::content(std::move(content)));
        if (usage) answer.chunks.push_back(corvane::LLMStreamChunk::usage(*usage));
        answer.chunks.push_back(corvane::LLMStreamChunk::done());
        return answer;
    }

    // An answer that calls tools: optional text, the calls, done.
    static Answer calls(std::vector<corvane::LLMToolCall> calls, std::string content = "") {
        Answer answer;
        if (!content.empty()) answer.chunks.push_back(corvane::LLMStreamChunk::content(std::move(content)));
        answer.chunks.push_back(corvane::LLMStreamChunk::toolCalls(std::move(calls)));
        answer.chunks.push_back(corvane::LLMStreamChunk::done());
        return answer;
    }

    static corvane::LLMToolCall call(std::string id, std::string name, std::string arguments = "{}") {
        return corvane::LLMToolCall(std::move(id), "function",
                                    corvane::LLMToolCall::FunctionCall(std::move(name), std::move(arguments)));
    }

private:
    mutable std::mutex mutex_;
    std::deque<Answer> script_;
    std::vector<Request> requests_;
};
