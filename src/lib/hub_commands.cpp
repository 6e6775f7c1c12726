/*
 * Handlers for the hub commands. Each takes the shared Hub state and its keys through KeyReader
 * and stops if any read failed, since the reader has already answered. It then hands the work to
 * the hub, installer or link functions. Install and uninstall are given an installer app built
 * from the invocation, through which they emit events and run jobs on the blocking pool.
 */
#include <string>

#include "hub/hub.hpp"
#include "hub/hub_load.hpp"
#include "hub/hub_view.hpp"
#include "installer/actions.hpp"
#include "installer/open_program.hpp"
#include "lib/app_hooks.hpp"
#include "lib/commands.hpp"
#include "lib/key_reader.hpp"
#include "lib/links.hpp"

namespace ovlen::commands {

using shell::Invocation;

void hub_load(Invocation& invocation) {
  KeyReader keys{invocation};
  auto hub = keys.hub();
  if (!keys.ok) return;
  // A compiled-in catalog that does not parse fails the load with its fatal
  // text; the call is answered with it rather than left pending.
  Result<std::string> view = ovlen::hub_load(*hub);
  if (!view) return invocation.reject(view.error());
  invocation.resolve_json(*view);
}

void hub_open(Invocation& invocation) {
  KeyReader keys{invocation};
  auto hub = keys.hub();
  std::string id = keys.string("id");
  if (!keys.ok) return;
  auto found = find_product(*hub, id);
  // An unknown id is rejected with find_product's error before anything is opened.
  if (!found) return invocation.reject(found.error());
  invocation.answer(installer::open_installed(found->product));
}

void open_link(Invocation& invocation) {
  KeyReader keys{invocation};
  std::string key = keys.string("key");
  if (!keys.ok) return;
  invocation.answer(ovlen::open_link(key));
}

void hub_rescan(Invocation& invocation) {
  KeyReader keys{invocation};
  auto hub = keys.hub();
  std::string source = keys.string("source");
  if (!keys.ok) return;
  // Rescan has no failure path: a fresh view is built from the hub and the given source and
  // answered directly.
  invocation.resolve_json(serialize_hub_view(build_hub_view(*hub, std::move(source))));
}

void hub_reveal(Invocation& invocation) {
  KeyReader keys{invocation};
  auto hub = keys.hub();
  std::string id = keys.string("id");
  std::string path = keys.string("path");
  if (!keys.ok) return;
  invocation.answer(ovlen::hub_reveal(*hub, id, path));
}

void hub_manual(Invocation& invocation) {
  KeyReader keys{invocation};
  auto hub = keys.hub();
  std::string id = keys.string("id");
  bool en = keys.boolean("en");
  if (!keys.ok) return;
  invocation.answer(ovlen::hub_manual(*hub, id, en));
}

void hub_install(Invocation& invocation) {
  KeyReader keys{invocation};
  auto hub = keys.hub();
  auto ids = keys.strings("ids");
  if (!keys.ok) return;
  // The busy flag is free again before the answer goes out.
  Result<installer::FailureList> failures = installer::hub_install(installer_app(invocation), *hub, ids);
  // Only an error of the whole run rejects. Failures of single products come back as the answered
  // list of (id, code) pairs.
  if (!failures) return invocation.reject(failures.error());
  invocation.resolve_json(installer::serialize_failures(*failures));
}

void hub_uninstall(Invocation& invocation) {
  KeyReader keys{invocation};
  auto hub = keys.hub();
  std::string id = keys.string("id");
  if (!keys.ok) return;
  // Uninstall's status, success or error, is the answer.
  invocation.answer(installer::hub_uninstall(installer_app(invocation), *hub, id));
}

}  // namespace ovlen::commands
