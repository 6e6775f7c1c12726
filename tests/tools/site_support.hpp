// Helpers of the local services' tests: a GET through a site's handler, and
// a child process run with exactly the given environment.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "local_services/site.hpp"
#include "platform/process.hpp"

namespace ovlen::local::test {

template <class Site>
std::optional<SiteReply> get(const Site& site, const std::string& path, const std::string& query = "") {
  return site.handle(SiteRequest{"GET", path, query, ""});
}

// The address the sites under test serve at.
inline constexpr const char* kBase = "http://127.0.0.1:41234/plugins/";

// Runs `program` with `args` through /usr/bin/env -i, so that it sees only `vars`.
inline Result<ProcessOutput> run_with_env(const std::map<std::string, std::string>& vars, const std::string& program,
                                          const std::vector<std::string>& args = {}) {
  LaunchRequest request;
  request.program = "/usr/bin/env";
  request.args.push_back("-i");
  for (const auto& [name, value] : vars) request.args.push_back(name + "=" + value);
  request.args.push_back(program);
  request.args.insert(request.args.end(), args.begin(), args.end());
  return run_capture(request);
}

}  // namespace ovlen::local::test
