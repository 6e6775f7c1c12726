// The permissions granted to the page: the core default set (of which the
// page uses event subscription and release), the process restart (not exit),
// and the updater's check, download, install and download-and-install; for the
// window "main" and the pages the shell serves itself, nothing else. The
// program's own commands need no grant.
#include "config/app_config.hpp"

namespace ovlen {

std::vector<shell::Capability> page_capabilities() {
  shell::Capability main;
  main.identifier = "main-window";
  main.pages.local = true;
  main.windows = {std::string(kMainWindowLabel)};
  main.permissions = {
      "core:default",
      "process:allow-restart",
      "updater:allow-check",
      "updater:allow-download",
      "updater:allow-install",
      "updater:allow-download-and-install",
  };
  return {main};
}

}  // namespace ovlen
