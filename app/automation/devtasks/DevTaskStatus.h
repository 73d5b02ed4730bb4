#pragma once

#include <array>

#include "app/workspace/RawValue.h"

namespace pimo {

// The state of one task of a development task list, stored in the file as its Chinese text
// (rawValue, fromRawValue<DevTaskStatus>).
enum class DevTaskStatus { daikaifa, kaifazhong, yanshouzhong, yanshoutongguo, yanshoubutongguo };

template <>
struct RawValues<DevTaskStatus> {
    static constexpr std::array<RawValueEntry<DevTaskStatus>, 5> table{{
        {DevTaskStatus::daikaifa, "待开发"},
        {DevTaskStatus::kaifazhong, "开发中"},
        {DevTaskStatus::yanshouzhong, "验收中"},
        {DevTaskStatus::yanshoutongguo, "验收通过"},
        {DevTaskStatus::yanshoubutongguo, "验收不通过"},
    }};
};

}  // namespace pimo
