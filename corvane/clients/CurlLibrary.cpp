#include "corvane/clients/CurlLibrary.h"

#include <dlfcn.h>

#include <string>

#include "corvane/runtime/CorvaneLogger.h"

namespace corvane {

namespace {

// The soname of the libcurl 4 ABI that the headers describe.
constexpr const char* kSoname = "libcurl.so.4";

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

std::string loadFailure() {
    const char* reason = ::dlerror();
    return reason ? reason : "unknown reason";
}

const CurlLibrary* open() {
    void* library = ::dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
    CurlLibrary curl{};
    const bool complete =
        library && resolve(library, "curl_global_init", curl.globalInit) &&
        resolve(library, "curl_easy_init", curl.easyInit) && resolve(library, "curl_easy_cleanup", curl.easyCleanup) &&
        resolve(library, "curl_easy_reset", curl.easyReset) && resolve(library, "curl_easy_setopt", curl.easySetopt) &&
        resolve(library, "curl_easy_getinfo", curl.easyGetinfo) &&
        resolve(library, "curl_easy_perform", curl.easyPerform) &&
        resolve(library, "curl_easy_strerror", curl.easyStrerror) &&
        resolve(library, "curl_slist_append", curl.slistAppend) &&
        resolve(library, "curl_slist_free_all", curl.slistFreeAll) && resolve(library, "curl_url", curl.url) &&
        resolve(library, "curl_url_cleanup", curl.urlCleanup) && resolve(library, "curl_url_set", curl.urlSet) &&
        resolve(library, "curl_url_get", curl.urlGet) && resolve(library, "curl_free", curl.free);
    if (!complete) {
        CorvaneLogger::llm().fault(std::string("cannot open ") + kSoname + ": " + loadFailure());
        return nullptr;  // the library stays open, if it opened: nothing of it may be left half-used
    }
    curl.globalInit(CURL_GLOBAL_DEFAULT);
    return new CurlLibrary(curl);  // kept until the process ends, as the library itself is
}

}  // namespace

const CurlLibrary* CurlLibrary::get() {
    static const CurlLibrary* const loaded = open();
    return loaded;
}

}  // namespace corvane
