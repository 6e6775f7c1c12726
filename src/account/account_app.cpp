/*
 * Fills an AccountApp from build constants. Only where kTestEndpointOverrides is true can the two
 * test variables replace the endpoint addresses; if constexpr drops those reads from other builds.
 */
#include "account/account_app.hpp"

#include "build_config.hpp"

namespace ovlen::account {

AccountApp build_account_app(const Env& env) {
  AccountApp app;
  app.env = &env;
  app.version = build::kVersion;
  app.backend_url = build::kBackendUrl;
  app.google_auth_url = build::kGoogleAuthUrl;
  app.google_client_id = build::kGoogleClientId;
  if constexpr (build::kTestEndpointOverrides) {
    if (auto url = env.get("OVLEN_TEST_BACKEND_URL")) app.backend_url = *url;
    if (auto url = env.get("OVLEN_TEST_GOOGLE_AUTH_URL")) app.google_auth_url = *url;
  }
  return app;
}

}  // namespace ovlen::account
