// The account endpoint's report keeping, called directly (its sign-in
// contract is tested through the tests' endpoint in tests/account).
#include "local_services/account_service.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace ovlen::local {
namespace {

namespace fs = std::filesystem;

// Posts the JSON as the request body to "/api". When handle gives no reply, the result is a null
// json; a body that is not JSON parses to a discarded value instead of throwing.
nlohmann::json call(AccountService& service, const nlohmann::json& body) {
  const std::optional<SiteReply> reply = service.handle(SiteRequest{"POST", "/api", "", body.dump()});
  return reply ? nlohmann::json::parse(reply->body, nullptr, false) : nlohmann::json();
}

// Signs in by e-mail code and sends one report; the report's id.
std::string report_once(AccountService& service, const std::string& email) {
  // The code is read back from the service with mailed_code, so no mail has to be delivered.
  call(service, {{"action", "send_code"}, {"email", email}});
  const nlohmann::json signed_in =
      call(service, {{"action", "verify_code"}, {"email", email}, {"code", service.mailed_code(email)}});
  const nlohmann::json answer = call(service, {{"action", "report"},
                                               {"email", email},
                                               {"token", signed_in.value("token", "")},
                                               {"message", "from " + email},
                                               {"images", nlohmann::json::array()}});
  // An answer without an "id" member gives an empty string, which the tests treat as a refused
  // report.
  return answer.value("id", "");
}

// Only names ending in ".json" are collected, so other files that share the folder do not count as
// reports.
std::set<std::string> json_files(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".json") out.insert(entry.path().filename());
  return out;
}

TEST(AccountService, ReportsOfAnEarlierRunAreNotReplaced) {
  test::TempDir dir;
  const fs::path reports = dir / "reports";
  // Ids start again with each run, so both runs' reports get the same id.
  AccountService first(reports);
  AccountService second(reports);
  const std::string id = report_once(first, "a@example.com");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(report_once(second, "a@example.com"), id);
  EXPECT_EQ(json_files(reports).size(), 2u);
}

TEST(AccountService, AReportThatCannotBeKeptIsRefused) {
  test::TempDir dir;
  // The reports path is an ordinary file, so keeping a report must fail. That failure has to reach
  // on_report_lost and leave the report without an id.
  AccountService service(dir.write("reports", "a file, not a folder"));
  std::string problem;
  service.on_report_lost = [&](const std::string& text) { problem = text; };
  EXPECT_EQ(report_once(service, "a@example.com"), "");
  EXPECT_FALSE(problem.empty());
}

TEST(AccountService, ConcurrentReportsAreAllKept) {
  test::TempDir dir;
  const fs::path reports = dir / "reports";
  AccountService service(reports);
  // on_report_kept may be called from several sender threads at once, so this mutex guards the
  // pushes into `kept`.
  std::mutex mutex;
  std::vector<fs::path> kept;
  service.on_report_kept = [&](const fs::path& file) {
    std::lock_guard lock(mutex);
    kept.push_back(file);
  };
  std::vector<std::thread> senders;
  for (int i = 0; i < 8; ++i)
    senders.emplace_back(
        [&service, i] { EXPECT_FALSE(report_once(service, std::to_string(i) + "@example.com").empty()); });
  for (auto& sender : senders) sender.join();
  // The callback count and the files on disk must both be 8, which shows that no concurrent report
  // replaced another.
  EXPECT_EQ(kept.size(), 8u);
  EXPECT_EQ(json_files(reports).size(), 8u);
}

}  // namespace
}  // namespace ovlen::local
