// What the page draws: every product of the hub with its latest release, what
// is installed of it now, and its status.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/fetch_error.hpp"
#include "catalog/types.hpp"
#include "detect/installed.hpp"
#include "hub/hub.hpp"
#include "platform/env.hpp"

namespace ovlen {

// A file of this name in the user's profile folder makes products marked
// "soon" count as released on this computer.
inline constexpr std::string_view kPreviewFlagFile = ".ovlen-hub-preview";

// A product's status; product_status_text gives the word the page receives.
enum class ProductStatus : std::uint8_t { installed, update, available, offline, unreleased };

std::string_view product_status_text(ProductStatus status);

// One product as sent to the page. Its JSON form has 26 members: the 22 of the
// product (whose `soon` here tells whether the product is held back), then
// "latest", "latest_error", "installed" and "status".
struct ProductView {
  catalog::Product product;
  std::optional<catalog::Latest> latest;
  std::string latest_error;
  std::optional<detect::Installed> installed;
  ProductStatus status = ProductStatus::unreleased;
};

struct HubView {
  std::string source;       // the catalog source of a load, or what the page passed to a rescan
  std::string os;           // "windows"
  std::string hub_version;  // the program's version
  std::vector<ProductView> products;
};

// Whether the preview flag file exists (any kind of entry, links followed).
// An unset USERPROFILE counts as no file. Checked anew on every call.
bool preview_flag_present(const Env& env = system_env());

// A release that can be installed: not held back, known, with a download.
bool is_downloadable(const std::optional<catalog::Latest>& latest, bool held_back);

// The status of one product (first matching row of the status rules). A
// release check that got no reply or no usable one makes it "offline".
ProductStatus product_status(const std::optional<detect::Installed>& installed,
                             const std::optional<catalog::Latest>& latest, bool held_back,
                             std::optional<catalog::FetchError> latest_error);

// Detects the product and computes its view. Never fails.
ProductView build_product_view(const catalog::Product& product, const std::optional<catalog::Latest>& latest,
                               const std::string& latest_error, const Env& env = system_env());

// The view of every product of `hub`, built in one hold of its product lock
// (detection included). Never fails.
HubView build_hub_view(Hub& hub, std::string source, const Env& env = system_env());

nlohmann::ordered_json serialize_product_view(const ProductView& view);
// Compact JSON text; invalid UTF-8 is replaced, never thrown on.
std::string serialize_hub_view(const HubView& view);

}  // namespace ovlen
