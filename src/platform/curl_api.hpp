// libcurl, loaded on the first request rather than when the program starts:
// it brings a dozen shared libraries (TLS, HTTP/2, IDN, LDAP, SSH, ...) that
// the start does not need. Only the HTTP client (http.cpp) uses it.
#pragma once

#include <curl/curl.h>

namespace ovlen::http {

struct CurlApi {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_url) url;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_free) free;
};

// Loads libcurl and runs its global set-up, once for the whole process and
// safely from any thread; null when either fails.
const CurlApi* curl_api();

}  // namespace ovlen::http
