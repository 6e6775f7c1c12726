# Turns catalog.json into a C++ source holding its bytes, with the build's
# default base URL in place of @OVLEN_DEFAULT_BASE_URL@.
#   cmake -DINPUT=catalog.json -DOUTPUT=bundled_catalog.cpp -DBASE_URL=<url> -P embed_catalog.cmake
# The bytes are copied as they are (CR LF line ends included).

foreach(var INPUT OUTPUT BASE_URL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_catalog.cmake needs -D${var}=...")
  endif()
endforeach()

# Read as bytes: a text read would lose the carriage returns.
file(READ "${INPUT}" hex HEX)
if(hex STREQUAL "")
  message(FATAL_ERROR "${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")

# The URL goes inside a JSON string. Replacing whole "0xNN," items keeps the
# match on byte boundaries.
string(REPLACE "\\" "\\\\" url "${BASE_URL}")
string(REPLACE "\"" "\\\"" url "${url}")
foreach(part placeholder url)
  if(part STREQUAL "placeholder")
    set(value "@OVLEN_DEFAULT_BASE_URL@")
  else()
    set(value "${url}")
  endif()
  string(HEX "${value}" value_hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," ${part}_bytes "${value_hex}")
endforeach()
string(REPLACE "${placeholder_bytes}" "${url_bytes}" bytes "${bytes}")

# 32 bytes per line.
string(REPEAT "0x[0-9a-f][0-9a-f]," 32 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\n    " bytes "${bytes}")

file(WRITE "${OUTPUT}.tmp" "// Generated from catalog.json by embed_catalog.cmake; do not edit.
#include <string_view>

#include \"catalog/catalog.hpp\"

namespace ovlen::catalog {
namespace {

constexpr unsigned char kBundledCatalog[] = {
    ${bytes}
};

}  // namespace

std::string_view bundled_catalog_text() {
  return {reinterpret_cast<const char*>(kBundledCatalog), sizeof kBundledCatalog};
}

}  // namespace ovlen::catalog
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
