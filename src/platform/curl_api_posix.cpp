#include "platform/curl_api.hpp"

#include <dlfcn.h>

#include <mutex>

namespace ovlen::http {
namespace {

// The library's stable name (its ABI has not changed since 7.16); the URL
// functions came with 7.62.
constexpr const char* kLibrary = "libcurl.so.4";

template <class Function>
bool find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

const CurlApi* load() {
  // Kept for the life of the process: libcurl's global state is never torn down.
  void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  static CurlApi api;
  const bool found = find(library, "curl_global_init", api.global_init) &&
                     find(library, "curl_easy_init", api.easy_init) &&
                     find(library, "curl_easy_setopt", api.easy_setopt) &&
                     find(library, "curl_easy_perform", api.easy_perform) &&
                     find(library, "curl_easy_cleanup", api.easy_cleanup) &&
                     find(library, "curl_slist_append", api.slist_append) &&
                     find(library, "curl_slist_free_all", api.slist_free_all) &&
                     find(library, "curl_url", api.url) && find(library, "curl_url_set", api.url_set) &&
                     find(library, "curl_url_get", api.url_get) &&
                     find(library, "curl_url_cleanup", api.url_cleanup) && find(library, "curl_free", api.free);
  // libcurl's global set-up is not safe to run twice at once: it runs here, once.
  if (!found || api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
  return &api;
}

}  // namespace

const CurlApi* curl_api() {
  static std::once_flag once;
  static const CurlApi* api = nullptr;
  std::call_once(once, [] { api = load(); });
  return api;
}

}  // namespace ovlen::http
