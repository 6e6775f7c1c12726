# The page compiled into the program.
#
# When ui/package.json exists, the build runs the page's own build
# ("npm run build", written into this build folder so that several build
# folders never share one output) and embeds what it writes; otherwise it embeds
# the small fallback page of tools/embed_assets. Fuzzer builds without the tests
# take the fallback page: they fuzz the request path, not the page. Every file becomes one Brotli
# stream under its asset key, with a gperf perfect hash over the keys.

pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_program(OVLEN_GPERF gperf REQUIRED)

add_executable(ovlen_embed_assets ${PROJECT_SOURCE_DIR}/tools/embed_assets/embed_assets.cpp)
target_link_libraries(ovlen_embed_assets PRIVATE PkgConfig::BROTLIENC OpenSSL::Crypto)

# ovlen_embed_assets(<library> DIST <folder> FUNCTION <name> [DEPENDS <files>...])
# Makes a static library that defines `const ovlen::shell::AssetTable& <name>()`
# holding every file of <folder>.
function(ovlen_embed_assets target)
  cmake_parse_arguments(ARG "" "DIST;FUNCTION" "DEPENDS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(data ${out}/${ARG_FUNCTION}_data.cpp)
  set(lookup ${out}/${ARG_FUNCTION}_lookup.c)
  add_custom_command(
    OUTPUT ${data} ${lookup}
    COMMAND ovlen_embed_assets ${ARG_DIST} ${out} ${ARG_FUNCTION}
    COMMAND ${OVLEN_GPERF} --output-file=${lookup} ${out}/${ARG_FUNCTION}.gperf
    DEPENDS ovlen_embed_assets ${ARG_DEPENDS}
    COMMENT "Embedding the page files of ${ARG_DIST}"
    VERBATIM)
  add_library(${target} STATIC ${data} ${lookup})
  # gperf's hash ignores the key's text when the lengths alone tell the keys apart.
  set_source_files_properties(${lookup} PROPERTIES COMPILE_OPTIONS -Wno-unused-parameter)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
endfunction()

set(OVLEN_UI_DIR ${PROJECT_SOURCE_DIR}/ui)
if(EXISTS ${OVLEN_UI_DIR}/package.json AND (OVLEN_BUILD_TESTS OR NOT OVLEN_BUILD_FUZZERS))
  find_program(OVLEN_NPM npm REQUIRED)
  set(page_dist ${PROJECT_BINARY_DIR}/ui-dist)
  set(page_stamp ${PROJECT_BINARY_DIR}/ui-dist.stamp)
  file(GLOB_RECURSE page_sources CONFIGURE_DEPENDS ${OVLEN_UI_DIR}/src/* ${OVLEN_UI_DIR}/public/*)
  file(GLOB page_config CONFIGURE_DEPENDS ${OVLEN_UI_DIR}/index.html ${OVLEN_UI_DIR}/package.json
       ${OVLEN_UI_DIR}/package-lock.json ${OVLEN_UI_DIR}/vite.config.*)
  # The page shows the domain of the web site that the link "website" opens;
  # this file changes (and the page is built again) when the address does.
  set(page_settings ${PROJECT_BINARY_DIR}/ui-settings.txt)
  file(CONFIGURE OUTPUT ${page_settings} CONTENT "OVLEN_WEBSITE_URL=${OVLEN_WEBSITE_URL}\n")
  add_custom_command(
    OUTPUT ${page_stamp}
    COMMAND ${CMAKE_COMMAND} -E env OVLEN_WEBSITE_URL=${OVLEN_WEBSITE_URL}
            ${OVLEN_NPM} run --silent build -- --logLevel warn --outDir ${page_dist} --emptyOutDir
    COMMAND ${CMAKE_COMMAND} -E touch ${page_stamp}
    WORKING_DIRECTORY ${OVLEN_UI_DIR}
    DEPENDS ${page_sources} ${page_config} ${page_settings}
    COMMENT "Building the page (npm run build)"
    VERBATIM)
  set(page_depends ${page_stamp})
else()
  set(page_dist ${PROJECT_SOURCE_DIR}/tools/embed_assets/fallback-page)
  file(GLOB_RECURSE page_depends CONFIGURE_DEPENDS ${page_dist}/*)
endif()
ovlen_embed_assets(ovlen_embedded_page DIST ${page_dist} FUNCTION embedded_assets DEPENDS ${page_depends})

# The table and its request path: src/shell/assets*.cpp and src/shell/asset_*.cpp.
file(GLOB asset_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/shell/assets*.cpp
     ${PROJECT_SOURCE_DIR}/src/shell/asset_*.cpp)
add_library(ovlen_assets STATIC ${asset_sources})
target_include_directories(ovlen_assets PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
target_link_libraries(ovlen_assets PUBLIC ovlen_platform PkgConfig::BROTLIDEC PRIVATE ovlen_embedded_page)

# The shell serves the page through ovlen_assets; its own library collects every
# source of src/shell, so the asset sources are taken out of it here.
if(TARGET ovlen_shell)
  get_target_property(shell_sources ovlen_shell SOURCES)
  list(FILTER shell_sources EXCLUDE REGEX "/src/shell/(assets[^/]*|asset_[^/]*)\\.cpp$")
  set_property(TARGET ovlen_shell PROPERTY SOURCES ${shell_sources})
  target_link_libraries(ovlen_shell PUBLIC ovlen_assets)
endif()

# The folder the embedded table was made from (tests compare the two).
set(OVLEN_EMBEDDED_PAGE_DIR ${page_dist})
