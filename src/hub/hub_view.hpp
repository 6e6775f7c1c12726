// What the page draws: every product of the hub with its latest release, what
// is installed of it now, and its status.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/types.hpp"
#include "detect/installed.hpp"
#include "hub/hub.hpp"
#include "platform/env.hpp"

namespace ovlen {

// A file of this name in the user's profile folder makes products marked
// "soon" count as released on this computer.
inline constexpr std::string_view kPreviewFlagFile = ".ovlen-hub-preview";

inline constexpr std::string_view kStatusInstalled = "installed";
inline constexpr std::string_view kStatusUpdate = "update";
inline constexpr std::string_view kStatusAvailable = "available";
inline constexpr std::string_view kStatusOffline = "offline";
inline constexpr std::string_view kStatusUnreleased = "unreleased";

// One product as sent to the page. Its JSON form has 26 members: the 22 of the
// product (whose `soon` here tells whether the product is held back), then
// "latest", "latest_error", "installed" and "status".
struct ProductView {
  catalog::Product product;
  std::optional<catalog::Latest> latest;
  std::string latest_error;
  std::optional<detect::Installed> installed;
  std::string status;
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

// The status word for one product (first matching row of the status rules).
std::string_view product_status(const std::optional<detect::Installed>& installed,
                                const std::optional<catalog::Latest>& latest, bool held_back,
                                std::string_view latest_error);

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
