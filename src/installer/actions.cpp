/*
 * Implements the page's install and uninstall commands. Both take the hub's busy flag first and
 * give it up at the end, so a command that arrives meanwhile fails with "busy". Install resolves
 * every id before any work starts. It then downloads each product in order and collects
 * per-product failures. Next it announces "install" for every product that arrived, and runs their
 * installers one at a time through run_blocking_job. finish_install reports each result. Uninstall
 * resolves a single product and runs uninstall_job the same way.
 */
#include "installer/actions.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "installer/busy.hpp"
#include "installer/file_names.hpp"
#include "installer/progress.hpp"
#include "installer/uninstall.hpp"

namespace ovlen::installer {
namespace {

struct InstallItem {
  catalog::Product product;
  catalog::Latest latest;  // empty texts when the product has no release
};

struct DownloadedItem {
  catalog::Product product;
  Downloaded installer;
};

}  // namespace

Result<FailureList> hub_install(const InstallerApp& app, Hub& hub, const std::vector<std::string>& ids,
                                const DownloadOptions& options) {
  // The flag is taken before any lookup, so a busy hub is reported even for unknown ids.
  std::optional<BusyGuard> guard = BusyGuard::take(hub.busy);
  if (!guard) return fail(ErrorCode::busy);

  std::vector<InstallItem> items;
  items.reserve(ids.size());
  for (const std::string& id : ids) {
    Result<FoundProduct> found = find_product(hub, id);
    // One unknown id fails the whole command before anything is downloaded, so no product is half
    // handled.
    if (!found) return found.failure();
    // A product without a release gets an empty Latest; its empty url is caught below as
    // "no_build".
    items.push_back({std::move(found->product), found->latest.value_or(catalog::Latest{})});
  }

  FailureList failures;
  std::vector<DownloadedItem> downloaded;
  // One book serves the whole call, so two products whose locations both end in "setup.exe" get
  // "setup.exe" and "setup-2.exe" instead of sharing one file.
  FileNameBook names;
  for (InstallItem& item : items) {
    const std::string& id = item.product.id;
    if (item.latest.url.empty()) {
      const std::string_view no_build = error_text(ErrorCode::no_build);
      emit_progress(app, id, phase::error, 0.0, no_build);
      failures.emplace_back(id, no_build);
      continue;
    }
    emit_progress(app, id, phase::download, 0.0);
    const std::string name = names.take(download_file_name(item.latest.url, id));
    Result<Downloaded> result = download_installer(app, id, item.latest.url, name, options);
    if (!result) {
      emit_progress(app, id, phase::error, 0.0, result.error());
      failures.emplace_back(id, result.error());
      continue;
    }
    downloaded.push_back({std::move(item.product), std::move(*result)});
  }

  // Every waiting product shows "install" before the first installer starts.
  for (const DownloadedItem& item : downloaded) emit_progress(app, item.product.id, phase::install, -1.0);

  // The lambda captures a pointer to the environment; run_blocking_job waits for the job, so the
  // options' environment outlives it.
  const Env* env = options.env;
  for (const DownloadedItem& item : downloaded) {
    std::optional<Status> joined =
        run_blocking_job(app, [path = item.installer.path, product = item.product, env]() mutable {
          return install_job(std::move(path), std::move(product), *env);
        });
    // A job that ended without a result, by an exception, counts as "install_failed" like a failed
    // installer.
    const Status result = joined ? *joined : Status(fail(ErrorCode::install_failed));
    finish_install(app, item.product.id, result, item.installer.path, failures, item.installer.is_source);
  }

  // Released before returning the list; the guard's destructor then finds nothing left to release.
  guard->release();
  return failures;
}

std::string serialize_failures(const FailureList& failures) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [id, code] : failures) list.push_back(nlohmann::json::array({id, code}));
  // The replace handler substitutes invalid UTF-8 in ids or texts instead of throwing.
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Status hub_uninstall(const InstallerApp& app, Hub& hub, std::string_view id, const Env& env) {
  std::optional<BusyGuard> guard = BusyGuard::take(hub.busy);
  if (!guard) return fail(ErrorCode::busy);
  Result<FoundProduct> found = find_product(hub, id);
  if (!found) return found.failure();
  found->latest.reset();  // not used
  const Env* env_ptr = &env;
  std::optional<Status> joined = run_blocking_job(
      app, [product = std::move(found->product), env_ptr]() mutable { return uninstall_job(std::move(product), *env_ptr); });
  // As with install, a job that ended by an exception becomes "uninstall_failed".
  Status result = joined ? *joined : Status(fail(ErrorCode::uninstall_failed));
  guard->release();
  return result;
}

}  // namespace ovlen::installer
