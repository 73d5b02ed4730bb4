#include "platform/SecretStore.h"

#include "platform/LibSecretStore.h"

namespace pimo::platform {

SecretStore& SecretStore::shared() {
    // Never destroyed: its worker thread serves callers until the process ends.
    static auto* store = new LibSecretStore();
    return *store;
}

}  // namespace pimo::platform
