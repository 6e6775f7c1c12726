// The application configuration, fixed when the program is built.
#pragma once

#include <string_view>
#include <vector>

#include "build_config.hpp"
#include "platform/result.hpp"
#include "shell/assets.hpp"
#include "shell/context.hpp"

namespace ovlen {

inline constexpr std::string_view kProductName = "Ovlen Hub";
// The program's version is the CMake project version (build_config.hpp).
inline constexpr std::string_view kAppVersion = build::kVersion;
inline constexpr std::string_view kIdentifier = "ruz.ozizuveraror.azo";
inline constexpr std::string_view kMainWindowLabel = "main";

// The configuration tables: identity, the one window, security, build and
// packaging settings, and the updater section.
shell::Config app_config();

// The grant of the page: the window "main", local pages only.
std::vector<shell::Capability> page_capabilities();

// Assembles the application context once per run (on the context thread):
// configuration, package information, default window icon, the page's
// permission table and the asset table. A failure is fatal for the caller.
Result<shell::AppContext> build_app_context(const shell::AssetTable& assets);

}  // namespace ovlen
