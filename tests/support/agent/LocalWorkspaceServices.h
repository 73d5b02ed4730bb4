#pragma once

#include "app/agent/vendor/LLMConfigurationStore.h"
#include "app/workspace/CoordinatedFileIO.h"
#include "platform/DefaultsStore.h"
#include "platform/LocalCloudStatusProvider.h"
#include "platform/NotificationCenter.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/platform/InMemorySecretStore.h"

namespace pimo::testing {

// A temporary folder on local file access in the time zone every agent test uses, with vendor
// settings on an in-memory keyring and defaults and a notification centre of its own.
struct LocalWorkspaceServices {
    ScopedTimeZone zone{"Asia/Shanghai"};
    TemporaryDirectory dir;
    platform::LocalCloudStatusProvider cloud;
    platform::FileCoordinator coordinator;
    CoordinatedFileIO io{cloud, coordinator};
    platform::InMemorySecretStore secrets;
    platform::DefaultsStore defaults;
    platform::NotificationCenter center;
    LLMConfigurationStore store{secrets, defaults, center};
};

}  // namespace pimo::testing
