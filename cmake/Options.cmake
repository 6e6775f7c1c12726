option(OVLEN_BUILD_TESTS "Build the tests" ON)
option(OVLEN_BUILD_BENCHMARKS "Build the benchmarks" ON)
option(OVLEN_BUILD_FUZZERS "Build the libFuzzer targets of fuzz/ (clang only; instruments every library)" OFF)
set(OVLEN_SANITIZE "" CACHE STRING "Sanitizer build: empty, 'address' (ASan + UBSan) or 'thread' (TSan)")
set_property(CACHE OVLEN_SANITIZE PROPERTY STRINGS "" address thread)
# What a test build holds (scripts/test.sh builds each tree with only what it runs).
option(OVLEN_BUILD_E2E "Build the end-to-end tests (tests/e2e) and their helpers" ON)
set(OVLEN_TEST_SOURCES_MATCHING "" CACHE STRING
    "When set, a regular expression: only the test files whose text matches it are built")
set(OVLEN_TEST_COMPILE_OPTIONS "" CACHE STRING
    "Extra compiler options for the test programs' own code, e.g. -O1 (the code under test keeps the build's)")

add_compile_options(-Wall -Wextra)

# Fuzzer builds instrument every library for coverage and run it under
# AddressSanitizer + UndefinedBehaviorSanitizer; fuzz/ links the fuzzer's main.
if(OVLEN_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "OVLEN_BUILD_FUZZERS needs clang (e.g. -DCMAKE_CXX_COMPILER=clang++-16)")
  endif()
  if(NOT OVLEN_SANITIZE STREQUAL "")
    message(FATAL_ERROR "OVLEN_BUILD_FUZZERS brings its own sanitizers: leave OVLEN_SANITIZE empty")
  endif()
  # The instrumentation for the fuzzer is inert in other programs: a fuzzer
  # build with the tests is also the tests' ASan + UBSan build.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(OVLEN_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(OVLEN_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT OVLEN_SANITIZE STREQUAL "")
  message(FATAL_ERROR "OVLEN_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Values the maker supplies at build time. The defaults lie under the reserved
# .invalid domain so that an unconfigured build fails fast with "network".
set(OVLEN_DEFAULT_BASE_URL "https://plugins.ovlen.invalid/plugins/" CACHE STRING "Base URL of the catalog and release feeds (ends with /plugins/)")

# The fixed web pages that the program opens (all "https://" addresses). The
# privacy page is the catalog's base URL followed by "privacy.html".
set(OVLEN_WEBSITE_URL "https://www.ovlen.invalid/" CACHE STRING "The maker's web site, its home page")
set(OVLEN_COMMUNITY_GROUP_URL "https://community.ovlen.invalid/groups/ovlen-hub/" CACHE STRING "The community group on Facebook")
set(OVLEN_APP_PAGE_URL "https://www.ovlen.invalid/apps/studio/" CACHE STRING "The page of the maker's application named by the link key \"studio\"")

# Self-update: the release manifest's address and the minisign public key that
# release packages must be signed with (the Base64 text of a minisign
# public-key file; the default is config/updater.pub, whose secret key is
# kept outside the repository).
set(OVLEN_UPDATER_ENDPOINT "https://plugins.ovlen.invalid/plugins/updates/hub-latest.json" CACHE STRING "Address of the program's release manifest")
set(OVLEN_UPDATER_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgN0JDQjVDRjE0NTU0NzJFMwpSV1RqY2xSRjhWekxlMFU1REh6aHAydjlTaUJ4ZXdrQlVNOG9YK3o1ZWdzQ2tyRjJiak5Fa0hHTwo=" CACHE STRING "Base64 text of the minisign public-key file that signs updates")

# The account web endpoint and the Google sign-in (OAuth 2.0 authorisation
# endpoint and the application's public client identifier).
set(OVLEN_BACKEND_URL "https://account.ovlen.invalid/api" CACHE STRING "Address of the account web endpoint")
set(OVLEN_GOOGLE_AUTH_URL "https://accounts.google.invalid/o/oauth2/v2/auth" CACHE STRING "Google's OAuth 2.0 authorisation endpoint")
set(OVLEN_GOOGLE_CLIENT_ID "ovlen-hub.apps.googleusercontent.invalid" CACHE STRING "The application's OAuth client identifier")

# Whether the maker's service addresses are still the defaults: scripts/run.sh
# then starts local stand-ins of the services (tools/local_services) around a
# build with the test-only overrides below, instead of a program that can
# reach nothing.
set(ovlen_default_addresses
    "https://plugins.ovlen.invalid/plugins/;https://account.ovlen.invalid/api;https://accounts.google.invalid/o/oauth2/v2/auth;https://plugins.ovlen.invalid/plugins/updates/hub-latest.json")
set(ovlen_addresses "${OVLEN_DEFAULT_BASE_URL};${OVLEN_BACKEND_URL};${OVLEN_GOOGLE_AUTH_URL};${OVLEN_UPDATER_ENDPOINT}")
if(ovlen_addresses STREQUAL ovlen_default_addresses)
  file(WRITE ${PROJECT_BINARY_DIR}/maker-addresses "defaults\n")
else()
  file(WRITE ${PROJECT_BINARY_DIR}/maker-addresses "configured\n")
endif()

# Test builds only: lets the end-to-end tests point the program at local
# stand-ins through OVLEN_TEST_BACKEND_URL, OVLEN_TEST_GOOGLE_AUTH_URL,
# OVLEN_TEST_UPDATER_ENDPOINT and OVLEN_TEST_UPDATER_PUBKEY, and lets update
# packages come from http://127.0.0.1. A release build never reads them.
option(OVLEN_TEST_ENDPOINT_OVERRIDES "Read test-only endpoint overrides from the environment" OFF)
