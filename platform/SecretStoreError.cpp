#include "platform/SecretStoreError.h"

#include <algorithm>
#include <string>

namespace pimo::platform::secret_store_error {

Error makeUnavailable() {
    return Error{kDomain, unavailable,
                 "无法连接系统密钥环：当前会话中没有可用的 Secret Service（如 GNOME 密钥环或 KWallet）。"
                 "为保护 API 密钥，Pimo 不会以明文保存它；请启动并解锁密钥环后重试。"};
}

Error makeTimedOut(std::chrono::milliseconds deadline) {
    const auto seconds = std::max<long long>(1, (deadline.count() + 999) / 1000);
    return Error{kDomain, timedOut,
                 "系统密钥环在 " + std::to_string(seconds) + " 秒内没有响应，可能正在等待解锁。请解锁密钥环后重试。"};
}

Error makeLocked() { return Error{kDomain, locked, "系统密钥环仍处于锁定状态（解锁已取消）。请解锁密钥环后重试。"}; }

Error makeFailed(std::string_view detail) {
    return Error{kDomain, failed, "系统密钥环操作失败：" + std::string(detail)};
}

bool is(const Error& error, Code code) { return error.domain == kDomain && error.code == code; }

}  // namespace pimo::platform::secret_store_error
