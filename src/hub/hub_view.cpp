/*
 * Builds the view of every hub product that is answered as JSON. For each catalog entry it detects
 * the installed state and decides whether the release is held back. It then derives a status from
 * the installed version, the latest release and any release-check error. build_hub_view walks the
 * products under the product lock, so detection runs while the lock is held. serialize_hub_view
 * then turns the view into text.
 */
#include "hub/hub_view.hpp"

#include "build_config.hpp"
#include "catalog/feed.hpp"
#include "catalog/records.hpp"
#include "catalog/version.hpp"
#include "platform/files.hpp"
#include "platform/json.hpp"
#include "platform/known_folders.hpp"
#include "platform/paths.hpp"

namespace ovlen {

bool preview_flag_present(const Env& env) {
  const std::optional<std::string> profile = user_profile_folder(env);
  if (!profile) return false;
  // The preview flag is a file in the user profile folder; with no profile folder there is no
  // flag.
  return path_exists(join_path(*profile, kPreviewFlagFile));
}

bool is_downloadable(const std::optional<catalog::Latest>& latest, bool held_back) {
  // A held-back release, or one with an empty url, is never offered for download.
  return !held_back && latest && !latest->url.empty();
}

std::string_view product_status_text(ProductStatus status) {
  switch (status) {
    case ProductStatus::installed: return "installed";
    case ProductStatus::update: return "update";
    case ProductStatus::available: return "available";
    case ProductStatus::offline: return "offline";
    case ProductStatus::unreleased: return "unreleased";
  }
  // This is reached only for a value outside the named cases.
  return "unreleased";
}

ProductStatus product_status(const std::optional<detect::Installed>& installed,
                             const std::optional<catalog::Latest>& latest, bool held_back,
                             std::optional<catalog::FetchError> latest_error) {
  using catalog::FetchError;
  const bool downloadable = is_downloadable(latest, held_back);
  if (installed) {
    // With no known release, or no installed version to compare, the product simply counts as
    // installed.
    if (!latest || installed->version.empty()) return ProductStatus::installed;
    // An update needs a strictly newer downloadable release. Installed "1.2" with latest "1.10"
    // gives update, while latest "1.2.0" equals "1.2" and stays installed.
    if (downloadable && catalog::compare_versions(latest->version, installed->version) > 0) {
      return ProductStatus::update;
    }
    return ProductStatus::installed;
  }
  if (downloadable) return ProductStatus::available;
  // Only network and server errors mean offline. Any other error, or no error with nothing
  // downloadable, gives unreleased.
  if (latest_error == FetchError::network || latest_error == FetchError::server) return ProductStatus::offline;
  return ProductStatus::unreleased;
}

ProductView build_product_view(const catalog::Product& product, const std::optional<catalog::Latest>& latest,
                               const std::string& latest_error, const Env& env) {
  ProductView view;
  view.installed = detect::detect_installed(product, env);
  // A soon product is held back unless the preview flag file exists.
  const bool held_back = product.soon && !preview_flag_present(env);
  view.status = product_status(view.installed, latest, held_back, catalog::fetch_error_of(latest_error));
  view.product = catalog::clone_product(product);
  // The copy's soon field now tells whether the release is held back, so a preview user sees the
  // product as not soon.
  view.product.soon = held_back;
  view.latest = latest;
  view.latest_error = latest_error;
  return view;
}

HubView build_hub_view(Hub& hub, std::string source, const Env& env) {
  // The os field is always "windows".
  HubView view{std::move(source), "windows", build::kVersion, {}};
  std::lock_guard lock(hub.products_lock);
  view.products.reserve(hub.products.size());
  for (const HubEntry& entry : hub.products) {
    view.products.push_back(build_product_view(entry.product, entry.latest, entry.latest_error, env));
  }
  return view;
}

nlohmann::ordered_json serialize_product_view(const ProductView& view) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  catalog::serialize_product(view.product, out);
  // A missing latest release or installed state is written as JSON null rather than left out.
  out["latest"] = view.latest ? catalog::serialize_latest(*view.latest) : nlohmann::ordered_json(nullptr);
  out["latest_error"] = view.latest_error;
  out["installed"] = view.installed ? detect::serialize_installed(*view.installed) : nlohmann::ordered_json(nullptr);
  out["status"] = product_status_text(view.status);
  return out;
}

std::string serialize_hub_view(const HubView& view) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["source"] = view.source;
  out["os"] = view.os;
  out["hub_version"] = view.hub_version;
  nlohmann::ordered_json products = nlohmann::ordered_json::array();
  for (const ProductView& product : view.products) products.push_back(serialize_product_view(product));
  out["products"] = std::move(products);
  return dump_json(out);
}

}  // namespace ovlen
