// The embedded page files are decompressed anew on every request. Prints the
// time of `get` for the script bundle (the largest request of a start-up), of
// the whole request path for it and for the page document, and of a lookup.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "shell/assets.hpp"

namespace {

using ovlen::shell::embedded_assets;

// The module script that the page document names.
std::string script_key() {
  const std::string document = embedded_assets().get("/index.html").value_or("");
  const std::size_t tag = document.find("<script");
  const std::size_t src = document.find("src=\"", tag == std::string::npos ? 0 : tag);
  if (tag == std::string::npos || src == std::string::npos) return {};
  const std::size_t end = document.find('"', src + 5);
  return document.substr(src + 5, end - src - 5);
}

void GetScriptBundle(benchmark::State& state) {
  const std::string key = script_key();
  const ovlen::shell::AssetEntry* entry = embedded_assets().find(key);
  if (entry == nullptr) {
    state.SkipWithError("no script bundle");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto body = embedded_assets().get(key);
    bytes = body ? body->size() : 0;
    benchmark::DoNotOptimize(body);
  }
  state.SetLabel(key + ": " + std::to_string(entry->size) + " -> " + std::to_string(bytes) + " bytes");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(GetScriptBundle)->Unit(benchmark::kMicrosecond);

void ServeScriptBundle(benchmark::State& state) {
  const std::string uri = "ovlen://localhost" + script_key();
  for (auto _ : state) benchmark::DoNotOptimize(ovlen::shell::handle_asset_request(uri));
}
BENCHMARK(ServeScriptBundle)->Unit(benchmark::kMicrosecond);

void ServePageDocument(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ovlen::shell::handle_asset_request("ovlen://localhost/"));
}
BENCHMARK(ServePageDocument)->Unit(benchmark::kMicrosecond);

void ServeEveryFile(benchmark::State& state) {
  std::size_t total = 0;
  for (auto _ : state) {
    total = 0;
    for (const auto& entry : embedded_assets().entries()) {
      total += ovlen::shell::handle_asset_request("ovlen://localhost" + std::string(entry.key)).body.size();
    }
  }
  state.SetLabel(std::to_string(embedded_assets().entries().size()) + " files, " + std::to_string(total) + " bytes");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}
BENCHMARK(ServeEveryFile)->Unit(benchmark::kMillisecond);

void LookupMissingKey(benchmark::State& state) {
  const std::string key = script_key() + "x";
  for (auto _ : state) benchmark::DoNotOptimize(embedded_assets().find(key));
}
BENCHMARK(LookupMissingKey);

}  // namespace

BENCHMARK_MAIN();
