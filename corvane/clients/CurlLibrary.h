#pragma once

#include <curl/curl.h>

namespace corvane {

// libcurl, opened on first use rather than when the program starts. Opening it brings in its TLS,
// Kerberos, LDAP and SSH libraries: megabytes of memory and a good part of the start-up of a
// program that may not send a request for a long time (the tray application until its first chat).
// Holds the functions the transport calls; curl_global_init has run once it is handed out.
struct CurlLibrary {
    decltype(&curl_global_init) globalInit;
    decltype(&curl_easy_init) easyInit;
    decltype(&curl_easy_cleanup) easyCleanup;
    decltype(&curl_easy_reset) easyReset;
    decltype(&curl_easy_setopt) easySetopt;
    decltype(&curl_easy_getinfo) easyGetinfo;
    decltype(&curl_easy_perform) easyPerform;
    decltype(&curl_easy_strerror) easyStrerror;
    decltype(&curl_slist_append) slistAppend;
    decltype(&curl_slist_free_all) slistFreeAll;
    decltype(&curl_url) url;
    decltype(&curl_url_cleanup) urlCleanup;
    decltype(&curl_url_set) urlSet;
    decltype(&curl_url_get) urlGet;
    decltype(&curl_free) free;

    // The library, opened by the first call from any thread and kept for the life of the process;
    // null when it cannot be opened (logged once).
    static const CurlLibrary* get();
};

}  // namespace corvane
