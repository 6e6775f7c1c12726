// The browser of the end-to-end sign-in tests, started in place of the system's
// URL opener: follows the authorisation address to the local consent page and
// calls the loopback redirect it names. Exits 0 once the visit has ended.
#include "support/account_endpoint.hpp"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  ovlen::test::FakeBrowser browser;
  browser.open(argv[argc - 1]);
  (void)browser.loopback_reply();
  return 0;
}
