// ovlen-local-services --state DIR [--package FILE]
//
// Serves the local stand-ins of the maker's services on 127.0.0.1, on a port
// the system chooses: the catalog site, the account endpoint and the
// self-update site. Once it serves, it writes the addresses a program started
// against it needs to standard output, one NAME=value line each, then "ready".
// Standard error gets one line per e-mailed sign-in code and per bug report
// kept in DIR/reports. SIGTERM or SIGINT stops it (exit 0).
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "local_services/account_service.hpp"
#include "local_services/catalog_site.hpp"
#include "local_services/site.hpp"
#include "local_services/update_site.hpp"

namespace {

namespace fs = std::filesystem;
using ovlen::local::SiteReply;
using ovlen::local::SiteRequest;
using Part = std::function<std::optional<SiteReply>(const SiteRequest&)>;

std::mutex log_mutex;

// One whole line to standard error; the handlers run on several threads.
void log_line(const std::string& line) {
  std::lock_guard lock(log_mutex);
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

int usage(const std::string& problem) {
  log_line("ovlen-local-services: " + problem);
  log_line("usage: ovlen-local-services --state DIR [--package FILE]");
  return 2;
}

// The request as the parts see it: the target as sent, split at "?".
SiteRequest site_request(const httplib::Request& request) {
  SiteRequest out;
  out.method = request.method == "HEAD" ? "GET" : request.method;
  const std::size_t q = request.target.find('?');
  out.path = request.target.substr(0, q);
  if (q != std::string::npos) out.query = request.target.substr(q + 1);
  out.body = request.body;
  return out;
}

void answer(const std::vector<Part>& parts, const httplib::Request& request, httplib::Response& response) {
  const SiteRequest site = site_request(request);
  try {
    for (const Part& part : parts) {
      std::optional<SiteReply> reply = part(site);
      if (!reply) continue;
      response.status = reply->status;
      for (const auto& [name, value] : reply->headers) response.set_header(name, value);
      if (!reply->content_type.empty() || !reply->body.empty()) {
        response.set_content(reply->body,
                             reply->content_type.empty() ? "application/octet-stream" : reply->content_type.c_str());
      }
      return;
    }
    response.status = 404;
    response.set_content("not found\n", "text/plain");
  } catch (const std::exception& e) {
    log_line("error answering " + site.method + " " + site.path + ": " + e.what());
    response.status = 500;
    response.set_content("server error\n", "text/plain");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> state;
  std::optional<std::string> package;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--state" || arg == "--package") && i + 1 < argc) {
      (arg == "--state" ? state : package) = argv[++i];
    } else {
      return usage("unexpected argument: " + arg);
    }
  }
  if (!state || state->empty()) return usage("--state is required");

  // SIGTERM and SIGINT are taken by one waiting thread only: every thread
  // made from here on inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::error_code error;
  if (!fs::is_directory(*state, error)) {
    fs::create_directories(*state, error);
    if (error) {
      log_line("ovlen-local-services: cannot create " + *state + ": " + error.message());
      return 1;
    }
    fs::permissions(*state, fs::perms::owner_all, error);
  }

  httplib::Server server;
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    log_line("ovlen-local-services: cannot listen on 127.0.0.1");
    return 1;
  }
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  const std::string site_base = origin + "/plugins/";

  ovlen::local::AccountService account(fs::path(*state) / "reports");
  account.on_code_mailed = [](const std::string& email, const std::string& code) {
    log_line("Sign-in code for " + email + ": " + code);
  };
  account.on_report_kept = [](const fs::path& file) { log_line("Bug report kept: " + file.string()); };
  account.on_report_lost = [](const std::string& problem) { log_line("Bug report not kept: " + problem); };

  const ovlen::local::CatalogSite catalog(site_base);
  ovlen::Result<ovlen::local::UpdateSite> update = ovlen::local::UpdateSite::open(*state, site_base, package);
  if (!update) {
    log_line("ovlen-local-services: the update site: " + update.error());
    return 1;
  }

  const std::vector<Part> parts = {
      [&](const SiteRequest& r) { return account.handle(r); },
      [&](const SiteRequest& r) { return catalog.handle(r); },
      [&](const SiteRequest& r) { return update->handle(r); },
  };
  const auto handler = [&parts](const httplib::Request& request, httplib::Response& response) {
    answer(parts, request, response);
  };
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);

  // Stops the server on the first signal. A signal that comes before the
  // server has started its loop waits for it: stop() does nothing before.
  std::atomic<bool> loop_ended{false};
  std::atomic<bool> signalled{false};
  std::thread stopper([&] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    signalled.store(true);
    while (!loop_ended.load()) {
      if (server.is_running()) {
        server.stop();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });

  std::printf("OVLEN_HUB_CATALOG=%scatalog.json\n", site_base.c_str());
  std::printf("OVLEN_TEST_BACKEND_URL=%s/api\n", origin.c_str());
  std::printf("OVLEN_TEST_GOOGLE_AUTH_URL=%s/o/oauth2/v2/auth\n", origin.c_str());
  std::printf("OVLEN_TEST_UPDATER_ENDPOINT=%s\n", update->manifest_url().c_str());
  std::printf("OVLEN_TEST_UPDATER_PUBKEY=%s\n", update->public_key_base64().c_str());
  std::printf("ready\n");
  std::fflush(stdout);
  log_line("Local services on " + origin + "/ (state in " + *state + ")");

  const bool served = server.listen_after_bind();
  loop_ended.store(true);
  // The loop ended without a signal: wake the waiting thread.
  if (!signalled.load()) pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  if (!served) {
    log_line("ovlen-local-services: the server stopped on an error");
    return 1;
  }
  return 0;
}
