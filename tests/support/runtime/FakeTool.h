#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "corvane/runtime/Tool.h"

// A tool whose answers are set by the test; counts its executions.
class FakeTool : public corvane::Tool {
public:
    explicit FakeTool(std::string name, std::string description = "does things")
        : name_(std::move(name)), description_(std::move(description)) {}

    std::string name() const override { return name_; }
    std::string description() const override { return description_; }
    corvane::JSONSchemaObject parameters() const override {
        return {"object", corvane::JSONSchemaProperties{{"path", {"string", "where"}}}, std::vector<std::string>{}};
    }
    corvane::ToolResult execute(const nlohmann::json& arguments, std::stop_token stop) override {
        ++executions;
        if (onExecute) return onExecute(arguments, stop);
        return corvane::ToolResult::success("ran " + arguments.dump());
    }
    std::optional<std::string> confirmationMessage(const nlohmann::json&) const override { return message; }
    std::optional<std::string> confirmationTitle(const nlohmann::json&) const override { return title; }
    std::optional<std::string> confirmationActionLabel(const nlohmann::json&) const override { return label; }
    bool confirmationIsDestructive(const nlohmann::json&) const override { return destructive; }
    std::optional<std::string> readPath(const nlohmann::json& arguments) const override {
        return readPathOf ? readPathOf(arguments) : std::nullopt;
    }
    std::optional<std::string> failureHint() const override { return hint; }

    // What execute() does instead of answering "ran <arguments>"; set before the tool is used.
    std::function<corvane::ToolResult(const nlohmann::json&, std::stop_token)> onExecute;
    // The file a call reads; no call reads one when not set.
    std::function<std::optional<std::string>(const nlohmann::json&)> readPathOf;
    std::optional<std::string> message, title, label, hint;
    bool destructive = false;
    std::atomic<int> executions{0};

private:
    std::string name_;
    std::string description_;
};

// A tool that overrides nothing optional.
class PlainTool : public corvane::Tool {
public:
    std::string name() const override { return "plain"; }
    std::string description() const override { return "plain tool"; }
    corvane::JSONSchemaObject parameters() const override { return {"object"}; }
    corvane::ToolResult execute(const nlohmann::json&, std::stop_token) override {
        return corvane::ToolResult::success("done", corvane::ToolResultData::text("t"));
    }
};
