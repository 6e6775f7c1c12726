/*
 * Fills a temporary bin folder with shell scripts that each exec the program given by
 * stand_in_program() with a config file for its name; putting env()'s PATH first makes them run in
 * place of same-named tools. Each run appends a NUL-separated record to one shared log, which
 * calls() parses back. A blocking one writes a byte to the shared arrival FIFO and then waits on
 * its own gate FIFO until release() opens that gate for writing; wait_arrivals counts those bytes.
 * Registry queries are answered from a hex-encoded fixture file, which each reg_ method rewrites
 * in full under mutex_.
 */
#include "support/stand_ins.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "platform/files.hpp"

namespace ovlen::test {
namespace {

// Writes path + ".new" and renames it over path, so a reader sees either the whole old file or the
// whole new one. fchmod sets the mode again because open applies the umask to the mode, and
// ignores it for a file that already exists.
void write_atomically(const std::string& path, std::string_view content, mode_t mode) {
  const std::string temp = path + ".new";
  {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) throw std::runtime_error("cannot write " + temp);
    std::string_view rest = content;
    while (!rest.empty()) {
      const ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n <= 0) {
        ::close(fd);
        throw std::runtime_error("cannot write " + temp);
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::fchmod(fd, mode);
    ::close(fd);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot rename " + temp);
}

// Each field starts with x, so an empty input becomes just "x" and still forms a field of its own.
// Each byte becomes two lowercase digits, so the byte 0x0a becomes "0a".
std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "x";
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string single_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  return out + "'";
}

}  // namespace

StandIns::StandIns()
    : bin_(dir_.mkdir("bin")), log_(dir_ / "calls.log"), arrive_(dir_ / "arrive.fifo") {
  dir_.mkdir("config");
  dir_.mkdir("gates");
  dir_.mkdir("output");
  if (::mkfifo(arrive_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  // Held open for reading and writing: stand-ins can always signal without blocking.
  arrive_fd_ = ::open(arrive_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (arrive_fd_ < 0) throw std::runtime_error("cannot open the arrival FIFO");
  write_reg_fixture();
}

StandIns::~StandIns() {
  // Let every blocked stand-in finish before the folder goes away.
  std::lock_guard lock(mutex_);
  // Gates never released are opened for writing now, which lets any process waiting to open them
  // for reading go on; every held gate descriptor is then closed.
  for (const std::string& name : gates_) {
    if (!released_.count(name)) released_[name] = ::open(gate_path(name).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  }
  for (auto& [name, fd] : released_) {
    if (fd >= 0) ::close(fd);
  }
  ::close(arrive_fd_);
}

std::string StandIns::path_value() const {
  const char* inherited = std::getenv("PATH");
  // bin_ comes first so its scripts shadow same-named programs; without an inherited PATH,
  // /usr/bin:/bin is used after it.
  return bin_ + ":" + (inherited ? inherited : "/usr/bin:/bin");
}

MapEnv StandIns::env() const {
  MapEnv env;
  env.set("PATH", path_value());
  return env;
}

std::string StandIns::gate_path(const std::string& name) const { return dir_ / ("gates/" + name); }

void StandIns::write_config(const std::string& name, const StandIn& behaviour, bool reg) {
  const std::string output = dir_ / ("output/" + name);
  write_atomically(output, behaviour.output, 0644);
  std::string config = "name=" + name + "\nlog=" + log_ + "\nexit=" + std::to_string(behaviour.exit_code) +
                       "\noutput=" + output + "\n";
  // An existing gate FIFO, for example from an earlier add of the same name, is accepted.
  if (behaviour.blocks) {
    const std::string gate = gate_path(name);
    if (::mkfifo(gate.c_str(), 0600) != 0 && errno != EEXIST) throw std::runtime_error("mkfifo failed");
    gates_.push_back(name);
    config += "gate=" + gate + "\narrive=" + arrive_ + "\n";
  } else if (behaviour.signals) {
    // A signalling but non-blocking one only writes its arrival byte and goes on.
    config += "arrive=" + arrive_ + "\n";
  }
  if (reg) config += "reg=" + (dir_ / "reg.fixture") + "\n";
  const std::string config_path = dir_ / ("config/" + name);
  write_atomically(config_path, config, 0644);
  // exec replaces the shell, and "$@" passes the caller's arguments unchanged after the config
  // path, which main reads as argv[1].
  const std::string script =
      "#!/bin/sh\nexec " + single_quoted(stand_in_program()) + " " + single_quoted(config_path) + " \"$@\"\n";
  write_atomically(bin_ + "/" + name, script, 0755);
}

void StandIns::add(const std::string& name, const StandIn& behaviour) {
  std::lock_guard lock(mutex_);
  write_config(name, behaviour, false);
}

void StandIns::add_reg(bool blocks) {
  std::lock_guard lock(mutex_);
  StandIn behaviour;
  behaviour.blocks = blocks;
  write_config("reg", behaviour, true);
}

void StandIns::reg_key(const RegKey& key) {
  std::lock_guard lock(mutex_);
  // Keys are appended, so for a path added twice the listing uses the first one.
  reg_fixture_text_ += "K " + hex(key.path) + "\n";
  for (const RegValue& v : key.values) reg_fixture_text_ += "V " + hex(v.name) + " " + hex(v.type) + " " + hex(v.data) + "\n";
  write_reg_fixture();
}

void StandIns::reg_raw_search(const std::string& root, std::string text, int exit_code) {
  std::lock_guard lock(mutex_);
  // Canned lines go in front, and reg_main takes the first match, so the latest call for a key
  // takes precedence.
  reg_fixture_text_ = "S " + hex(root) + " " + std::to_string(exit_code) + " " + hex(text) + "\n" + reg_fixture_text_;
  write_reg_fixture();
}

void StandIns::reg_raw_list(const std::string& key, std::string text, int exit_code) {
  std::lock_guard lock(mutex_);
  reg_fixture_text_ = "L " + hex(key) + " " + std::to_string(exit_code) + " " + hex(text) + "\n" + reg_fixture_text_;
  write_reg_fixture();
}

void StandIns::reg_fail(const std::string& key, int exit_code) {
  std::lock_guard lock(mutex_);
  reg_fixture_text_ = "F " + hex(key) + " " + std::to_string(exit_code) + "\n" + reg_fixture_text_;
  write_reg_fixture();
}

void StandIns::reg_clear() {
  std::lock_guard lock(mutex_);
  reg_fixture_text_.clear();
  write_reg_fixture();
}

void StandIns::write_reg_fixture() { write_atomically(dir_ / "reg.fixture", reg_fixture_text_, 0644); }

// Reads records field by field; a record cut short at the end stops the parse and is not returned.
std::vector<Invocation> StandIns::calls() const {
  const Result<std::string> log = read_file(log_);
  std::vector<Invocation> out;
  if (!log) return out;
  const std::string& text = *log;
  std::size_t pos = 0;
  const auto field = [&](std::string& into) {
    const std::size_t end = text.find('\0', pos);
    if (end == std::string::npos) return false;
    into = text.substr(pos, end - pos);
    pos = end + 1;
    return true;
  };
  for (;;) {
    Invocation call;
    std::string count;
    if (!field(call.program) || !field(count)) break;
    const std::size_t n = std::stoul(count);
    bool complete = true;
    // Each argument is read into a fresh string added by emplace_back.
    for (std::size_t i = 0; i < n && complete; ++i) complete = field(call.args.emplace_back());
    if (!complete || !field(call.working_dir)) break;
    out.push_back(std::move(call));
  }
  return out;
}

std::vector<Invocation> StandIns::calls(std::string_view name) const {
  std::vector<Invocation> out;
  for (Invocation& call : calls()) {
    if (call.program == name) out.push_back(std::move(call));
  }
  return out;
}

// Empties the log in place, and later runs keep appending to the same file.
void StandIns::clear_calls() { ::truncate(log_.c_str(), 0); }

// Each arrival is one byte, so count is the number of bytes still to read. A read never asks for
// more than are missing, so extra arrivals stay in the FIFO for a later wait. When limit passes, a
// non-fatal failure is reported.
void StandIns::wait_arrivals(std::size_t count, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (count > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ADD_FAILURE() << "stand-ins did not arrive at their gates in time (" << count << " missing)";
      return;
    }
    pollfd p{arrive_fd_, POLLIN, 0};
    // On a timeout the loop goes round again, and the deadline check then ends it.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[64];
    const ssize_t n = ::read(arrive_fd_, buffer, std::min(sizeof buffer, count));
    if (n > 0) count -= static_cast<std::size_t>(n);
  }
}

void StandIns::release(const std::string& name) {
  std::lock_guard lock(mutex_);
  // A second release of the same name does nothing. The gate is also created here, so a name can
  // be released before it is added.
  if (released_.count(name)) return;
  const std::string gate = gate_path(name);
  if (::mkfifo(gate.c_str(), 0600) != 0 && errno != EEXIST) throw std::runtime_error("mkfifo failed");
  // Holding the FIFO open for writing lets every reader's open() return.
  released_[name] = ::open(gate.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

const char* stand_in_program() { return OVLEN_STAND_IN_PROGRAM; }

}  // namespace ovlen::test
