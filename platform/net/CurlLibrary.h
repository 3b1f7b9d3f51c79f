// libcurl, loaded on the first transfer rather than with the program: the
// libraries it brings (TLS, Kerberos, LDAP, SSH and more) would otherwise be
// mapped and relocated at every start, also by runs that fetch nothing.
#pragma once

#include <curl/curl.h>

#include <string>

namespace platform::net {

// The functions of libcurl that the transfers call.
struct CurlLibrary {
    CURL* (*easyInit)();
    void (*easyCleanup)(CURL*);
    CURLcode (*easySetopt)(CURL*, CURLoption, ...);
    CURLcode (*easyPerform)(CURL*);
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
    const char* (*easyStrerror)(CURLcode);
};

// The library, loaded and globally initialised once (any thread); none when
// it cannot be loaded, with the reason in *error.
const CurlLibrary* curlLibrary(std::string* error);

}  // namespace platform::net
