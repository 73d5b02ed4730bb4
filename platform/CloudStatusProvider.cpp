#include "platform/CloudStatusProvider.h"

#include "platform/LocalCloudStatusProvider.h"

namespace pimo::platform {

CloudStatusProvider& CloudStatusProvider::shared() {
    static auto* provider = new LocalCloudStatusProvider();
    return *provider;
}

}  // namespace pimo::platform
