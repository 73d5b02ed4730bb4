#pragma once

#include "platform/CloudStatusProvider.h"

namespace pimo::platform {

// Every existing item is a local, non-cloud item; downloads are never needed and nothing changes.
class LocalCloudStatusProvider final : public CloudStatusProvider {
public:
    std::optional<CloudItemValues> values(const std::filesystem::path& path) const override;
    std::optional<CloudItemValues> valuesOfExistingItem(const std::filesystem::path&) const override {
        return CloudItemValues{};
    }
    void startDownloading(const std::filesystem::path&) override {}
    Subscription observe(const std::filesystem::path&, std::function<void()>) override { return {}; }
};

}  // namespace pimo::platform
