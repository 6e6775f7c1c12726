// Downloads a large body (1 GiB by default) from a local server on 127.0.0.1,
// once with a known length and once chunked with no length, by our installer
// download and by the curl command line, side by side, several runs. Prints
// the throughput of each, the ratio ours/curl (goal: at least 0.9), our peak
// resident-memory growth (goal: under 32 MiB, whatever the size) and the
// number of progress events.
//
// Usage: bench_download [MiB] [runs] [folder]   (defaults: 1024 3 /tmp)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "installer/download.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// A server that makes its body as it sends it, so that it holds no copy.
class StreamingServer {
 public:
  // block_ is one MiB of 'b' bytes that is sent again and again, so the server's memory stays at
  // one block whatever size_ is. addr is value-initialised, so sin_port is 0 and the system picks
  // a free port; getsockname then reads that port back into port_.
  explicit StreamingServer(std::uint64_t size) : size_(size), block_(1 << 20, 'b') {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The accept loop runs on its own thread so that main can download from it synchronously. It
    // starts last, once port_ is known.
    thread_ = std::thread([this] { loop(); });
  }
  // stop_ is set before the listening socket is shut down. accept4 then fails or returns, and loop
  // exits instead of waiting again. join waits for any body still being sent.
  ~StreamingServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  // Serves one connection at a time, in order: each body goes out in full, or until the peer
  // leaves, before the next accept.
  void loop() {
    while (!stop_) {
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      serve(client);
      ::close(client);
    }
  }
  // Loops because send may take fewer bytes than asked. MSG_NOSIGNAL makes a closed peer give an
  // error rather than SIGPIPE. A false return means the peer is gone, and serve stops at once.
  bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  void serve(int fd) {
    std::string request;
    char buffer[4096];
    // Reads until the blank line that ends the request head, and ignores anything after it. If the
    // peer closes first, nothing is answered.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    // The path picks the framing: a request whose text contains /chunked/ gets chunked encoding,
    // and any other gets a Content-Length of size_.
    const bool chunked = request.find("/chunked/") != std::string::npos;
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
    head += chunked ? "Transfer-Encoding: chunked\r\n\r\n" : "Content-Length: " + std::to_string(size_) + "\r\n\r\n";
    if (!send_all(fd, head.data(), head.size())) return;
    for (std::uint64_t sent = 0; sent < size_;) {
      // Each piece is at most one block. For example, a 2.5 MiB body goes out as 1 MiB, 1 MiB and
      // 0.5 MiB.
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(block_.size(), size_ - sent));
      if (chunked) {
        char line[32];
        // The chunk-size line is in hex, so a 1 MiB piece gives "100000\r\n".
        const int n = std::snprintf(line, sizeof line, "%zx\r\n", piece);
        if (!send_all(fd, line, static_cast<std::size_t>(n))) return;
      }
      if (!send_all(fd, block_.data(), piece)) return;
      if (chunked && !send_all(fd, "\r\n", 2)) return;
      sent += piece;
    }
    // The zero-size chunk and its blank line end the chunked body.
    if (chunked) send_all(fd, "0\r\n\r\n", 5);
  }

  std::uint64_t size_;
  std::string block_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Counts events without keeping them.
struct CountingApp {
  // The emit hook captures this, so the CountingApp must outlive every use of the hooks. In main
  // each one lives through its whole run.
  ovlen::installer::InstallerApp hooks() {
    ovlen::installer::InstallerApp app;
    app.emit = [this](std::string, std::string) { ++events; };
    return app;
  }
  std::atomic<std::uint64_t> events{0};
};

// Finds the line that starts with key (rfind at position 0 tests for a prefix) and parses the
// number after it. atol skips the spaces and stops at " kB", so "VmRSS:   5120 kB" gives 5120.
// Returns -1 if no line matches.
long status_kib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  }
  return -1;
}

// Called just before each timed download so that the VmHWM read afterwards is measured from this
// point rather than from earlier runs.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string base = argc > 3 ? argv[3] : "/tmp";
  // Shifting by 20 turns MiB into bytes: the default 1024 gives 1073741824.
  const std::uint64_t size = mib << 20;

  StreamingServer server(size);
  // The pid in the folder name keeps runs that happen at the same time apart.
  const std::string folder = base + "/ovlen-bench-download-" + std::to_string(::getpid());
  // PATH is passed on so that run_and_wait can find curl, with /usr/bin used when PATH is unset.
  const ovlen::MapEnv env{{"APPDATA", folder}, {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin"}};
  ovlen::installer::DownloadOptions options;
  options.env = &env;
  // curl writes into this folder after our download has run. The rmdir calls at the end remove it
  // and then its parents, innermost first, because rmdir only removes empty folders.
  const std::string downloads = folder + "/DuvazorErazo/Hub/Downloads";

  std::printf("body %llu MiB, %d runs, files in %s\n", static_cast<unsigned long long>(mib), runs, base.c_str());
  // Each run does our download and then curl's, back to back, so both see similar machine state.
  for (const bool chunked : {false, true}) {
    const std::string url = server.url(chunked ? "/chunked/Setup.exe" : "/length/Setup.exe");
    std::vector<double> ours, theirs;
    long peak_growth_kib = 0;
    std::uint64_t events = 0;
    for (int run = 0; run < runs; ++run) {
      CountingApp app;
      // Growth is the peak after the download minus this resident size. The largest growth over
      // all runs is kept.
      const long before = status_kib("VmRSS:");
      reset_peak();
      const auto start = Clock::now();
      auto result = ovlen::installer::download_installer(app.hooks(), "bench", url, "Setup.exe", options);
      ours.push_back(seconds_since(start));
      peak_growth_kib = std::max(peak_growth_kib, status_kib("VmHWM:") - before);
      // A new CountingApp is made for each run, so this holds the count from the last run only.
      events = app.events;
      if (!result.ok()) {
        std::printf("our download failed: %s\n", result.error().c_str());
        return 1;
      }
      ::unlink(result->path.c_str());

      ovlen::LaunchRequest curl;
      curl.program = "curl";
      // -f turns an HTTP error into a nonzero exit. --http1.1 keeps curl on the protocol the
      // server speaks.
      curl.args = {"-s", "-f", "--http1.1", "-o", downloads + "/curl.bin", url};
      const auto curl_start = Clock::now();
      auto exit_code = ovlen::run_and_wait(curl, std::nullopt, env);
      theirs.push_back(seconds_since(curl_start));
      if (!exit_code.ok() || *exit_code != 0) {
        std::printf("curl failed\n");
        return 1;
      }
      ::unlink((downloads + "/curl.bin").c_str());
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    // The median is the middle of the sorted times: index 1 of 3 runs, or the upper middle value
    // for an even count. For example, 1024 MiB in 8 s gives 128 MiB/s.
    const double ours_mibs = static_cast<double>(mib) / ours[ours.size() / 2];
    const double curl_mibs = static_cast<double>(mib) / theirs[theirs.size() / 2];
    std::printf("%-13s ours %8.1f MiB/s  curl %8.1f MiB/s  ratio %.2f (goal >= 0.9)  peak RSS growth %.1f MiB (goal < 32)  "
                "progress events %llu\n",
                chunked ? "chunked:" : "known length:", ours_mibs, curl_mibs, ours_mibs / curl_mibs,
                static_cast<double>(peak_growth_kib) / 1024.0, static_cast<unsigned long long>(events));
  }
  ::rmdir(downloads.c_str());
  ::rmdir((folder + "/DuvazorErazo/Hub").c_str());
  ::rmdir((folder + "/DuvazorErazo").c_str());
  ::rmdir(folder.c_str());
  return 0;
}
