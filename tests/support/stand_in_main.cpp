// The program behind every stand-in script (see stand_ins.hpp).
// Usage: ovlen_stand_in <config file> [arguments of the stand-in...]
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The longest a stand-in waits at its gate.
constexpr unsigned kGateLimitSeconds = 120;

// Reads the whole file, retrying on EINTR. It gives nullopt only when the file cannot be opened; a
// read error just ends the text early.
std::optional<std::string> slurp(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// Keeps writing until all of the data is out, retrying on EINTR; any other failure, or a write of
// zero bytes, gives up silently.
void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool iequal(std::string_view a, std::string_view b) { return a.size() == b.size() && lower(a) == lower(b); }

std::string unhex(std::string_view field) {
  // Fields are "x" followed by two hex digits per byte.
  std::string out;
  // Starting at 1 skips the leading x. With "x4142", i takes the values 1 and 3, giving the bytes
  // 0x41 and 0x42; an odd trailing digit is ignored.
  for (std::size_t i = 1; i + 1 < field.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(field.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Keeps empty pieces: "a  b" split on spaces gives "a", "", "b", and an empty input gives one
// empty piece, which read_fixture then skips.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = s.find(sep, begin);
    parts.emplace_back(s.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
    if (end == std::string_view::npos) break;
    begin = end + 1;
  }
  return parts;
}

// "HKCU\\x" and "HKEY_CURRENT_USER\\x" name the same key.
std::string canonical_key(std::string_view key) {
  static const std::map<std::string, std::string> roots = {
      {"hkcu", "HKEY_CURRENT_USER"},   {"hkey_current_user", "HKEY_CURRENT_USER"},
      {"hklm", "HKEY_LOCAL_MACHINE"},  {"hkey_local_machine", "HKEY_LOCAL_MACHINE"},
      {"hkcr", "HKEY_CLASSES_ROOT"},   {"hkey_classes_root", "HKEY_CLASSES_ROOT"},
      {"hku", "HKEY_USERS"},           {"hkey_users", "HKEY_USERS"},
      {"hkcc", "HKEY_CURRENT_CONFIG"}, {"hkey_current_config", "HKEY_CURRENT_CONFIG"},
  };
  // Only the part before the first backslash is looked up, ignoring case. An unknown root leaves
  // the key unchanged, so "hklm\\Soft" becomes "HKEY_LOCAL_MACHINE\\Soft" while the rest keeps its
  // case.
  const std::size_t slash = key.find('\\');
  const std::string head(key.substr(0, slash));
  auto it = roots.find(lower(head));
  if (it == roots.end()) return std::string(key);
  return it->second + (slash == std::string_view::npos ? "" : std::string(key.substr(slash)));
}

// Expands the roots and then compares ignoring case, so "HKCU\\A" and "hkey_current_user\\a" are
// the same key.
bool same_key(std::string_view a, std::string_view b) { return iequal(canonical_key(a), canonical_key(b)); }

bool under_key(std::string_view key, std::string_view root) {
  const std::string k = lower(canonical_key(key));
  const std::string r = lower(canonical_key(root));
  // The key counts as under itself. The backslash check stops a sibling from matching on a shared
  // prefix: "HKCU\\Ab" is not under "HKCU\\A", but "HKCU\\A\\B" is.
  return k == r || (k.size() > r.size() && k.compare(0, r.size(), r) == 0 && k[r.size()] == '\\');
}

// One value of a key: its name, type and data, each as written in the fixture.
struct Value {
  std::string name, type, data;
};
struct Key {
  std::string path;
  std::vector<Value> values;
};
// Canned output for one key. S and L lines give the text to print and the exit code; F lines give
// only the exit code.
struct Raw {
  std::string key;
  int exit_code = 0;
  std::string text;
};

// Keys keep their file order, and so do the canned lists, so the first matching entry in each list
// is the one used.
struct Fixture {
  std::vector<Key> keys;
  std::vector<Raw> searches, listings, failures;
};

// Each line is a one-letter tag followed by hex fields separated by single spaces. K starts a key
// (stored canonical), V adds a value to the last key and is dropped if no K came before it, S and
// L hold canned search and listing output, and F holds a failure code. Lines too short for their
// tag, and unknown tags, are skipped; a missing file gives an empty fixture.
Fixture read_fixture(const std::string& path) {
  Fixture f;
  const std::string text = slurp(path).value_or("");
  for (const std::string& line : split(text, '\n')) {
    const std::vector<std::string> fields = split(line, ' ');
    if (fields.empty() || fields[0].empty()) continue;
    const std::string& tag = fields[0];
    if (tag == "K" && fields.size() >= 2) {
      f.keys.push_back({canonical_key(unhex(fields[1])), {}});
    } else if (tag == "V" && fields.size() >= 4 && !f.keys.empty()) {
      f.keys.back().values.push_back({unhex(fields[1]), unhex(fields[2]), unhex(fields[3])});
    } else if ((tag == "S" || tag == "L") && fields.size() >= 4) {
      (tag == "S" ? f.searches : f.listings).push_back({unhex(fields[1]), std::atoi(fields[2].c_str()), unhex(fields[3])});
    } else if (tag == "F" && fields.size() >= 3) {
      f.failures.push_back({unhex(fields[1]), std::atoi(fields[2].c_str()), {}});
    }
  }
  return f;
}

// Four spaces before and between the fields, ending in CRLF.
std::string value_line(const Value& v) { return "    " + v.name + "    " + v.type + "    " + v.data + "\r\n"; }

constexpr std::string_view kMissing = "ERROR: The system was unable to find the specified registry key or value.\r\n";

// Accepts only "query <key>" followed by /s, /d, /k, /e or /f <text>, with options in any case;
// anything else prints the syntax error and returns 1. A failure entry for the key is checked
// first. With /f, a canned search is used, or else a search is built from the fixture. Without /f,
// a canned listing is used, or else a listing is built, or else the not-found error is printed.
int reg_main(const std::string& fixture_path, const std::vector<std::string>& args) {
  if (args.size() < 2 || !iequal(args[0], "query")) {
    write_all(2, "ERROR: Invalid syntax.\r\n");
    return 1;
  }
  const std::string& key = args[1];
  bool recurse = false, data_only = false, keys_only = false, exact = false;
  std::optional<std::string> find;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string opt = lower(args[i]);
    if (opt == "/s") {
      recurse = true;
    } else if (opt == "/d") {
      data_only = true;
    } else if (opt == "/k") {
      keys_only = true;
    } else if (opt == "/e") {
      exact = true;
    } else if (opt == "/f" && i + 1 < args.size()) {
      // /f takes the next argument as its pattern; as the last argument it falls through to the
      // syntax error.
      find = args[++i];
    } else {
      write_all(2, "ERROR: Invalid syntax.\r\n");
      return 1;
    }
  }

  const Fixture f = read_fixture(fixture_path);
  // A failure entry prints nothing and only sets the exit code.
  for (const Raw& failure : f.failures) {
    if (same_key(failure.key, key)) return failure.exit_code;
  }

  if (find) {
    for (const Raw& raw : f.searches) {
      if (same_key(raw.key, key)) {
        write_all(1, raw.text);
        return raw.exit_code;
      }
    }
    // The search reports not-found only when no fixture key lies at or below the root.
    bool root_exists = false;
    for (const Key& k : f.keys) root_exists = root_exists || under_key(k.path, key);
    if (!root_exists) {
      write_all(2, kMissing);
      return 1;
    }
    // With /e the whole text must equal the pattern, ignoring case; otherwise a substring match
    // that ignores case is enough.
    const auto matches = [&](const std::string& text) {
      return exact ? iequal(text, *find) : lower(text).find(lower(*find)) != std::string::npos;
    };
    std::string out;
    int count = 0;
    for (const Key& k : f.keys) {
      if (!under_key(k.path, key)) continue;
      if (!recurse) {
        // Without /s only the key and its direct subkeys are searched.
        const std::string rest = canonical_key(k.path).substr(canonical_key(key).size());
        // rest begins with the backslash that follows the root, or is empty for the root itself,
        // so searching from 1 finds a deeper level. For root HKCU\\A, HKCU\\A\\B is kept and
        // HKCU\\A\\B\\C is skipped.
        if (rest.find('\\', 1) != std::string::npos) continue;
      }
      std::string block;
      const std::string leaf = k.path.substr(k.path.rfind('\\') + 1);
      // The key's own name, after its last backslash, is a hit unless /d limits the search to
      // data. Each hit, whether a key or a value, adds one to the count.
      bool key_hit = !data_only && matches(leaf);
      if (key_hit) ++count;
      for (const Value& v : k.values) {
        // /k searches no values, /d searches only their data, and otherwise a value hits on its
        // data or its name.
        const bool hit = keys_only ? false : data_only ? matches(v.data) : (matches(v.data) || matches(v.name));
        if (hit) {
          block += value_line(v);
          ++count;
        }
      }
      // A key is printed when its name or any of its values matched, and only the matching values
      // follow it.
      if (key_hit || !block.empty()) out += "\r\n" + k.path + "\r\n" + block;
    }
    out += "\r\nEnd of search: " + std::to_string(count) + " match(es) found.\r\n";
    write_all(1, out);
    // The summary is printed even when nothing matched, but the exit code is then 1.
    return count > 0 ? 0 : 1;
  }

  for (const Raw& raw : f.listings) {
    if (same_key(raw.key, key)) {
      write_all(1, raw.text);
      return raw.exit_code;
    }
  }
  // The first fixture key equal to the requested one is listed: its path, every value, a blank
  // line, then the path of each direct child.
  for (const Key& k : f.keys) {
    if (!same_key(k.path, key)) continue;
    std::string out = "\r\n" + k.path + "\r\n";
    for (const Value& v : k.values) out += value_line(v);
    out += "\r\n";
    // A direct child lies under the key, is not the key itself, and has no backslash after the
    // key's length plus its separator.
    for (const Key& child : f.keys) {
      if (under_key(child.path, k.path) && !same_key(child.path, k.path) &&
          canonical_key(child.path).find('\\', canonical_key(k.path).size() + 1) == std::string::npos) {
        out += child.path + "\r\n";
      }
    }
    write_all(1, out);
    return 0;
  }
  write_all(2, kMissing);
  return 1;
}

}  // namespace

// Exits with 125 when no config path is given. The config is key=value lines: a later line
// overrides an earlier one, and a key that is absent reads as empty.
int main(int argc, char** argv) {
  if (argc < 2) return 125;
  std::map<std::string, std::string> config;
  for (const std::string& line : split(slurp(argv[1]).value_or(""), '\n')) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) config[line.substr(0, eq)] = line.substr(eq + 1);
  }
  std::vector<std::string> args(argv + 2, argv + argc);

  // The record: name, count, arguments, working folder; each ended by NUL.
  char cwd[PATH_MAX] = "";
  if (!::getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
  // For a program named t run with "a" and "b" in /w, the record is t, 2, a, b, /w, each followed
  // by NUL. The count tells the reader where the working folder starts.
  std::string record = config["name"];
  record.push_back('\0');
  record += std::to_string(args.size());
  record.push_back('\0');
  for (const std::string& arg : args) {
    record += arg;
    record.push_back('\0');
  }
  record += cwd;
  record.push_back('\0');
  const int log = ::open(config["log"].c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (log >= 0) {
    // One write with O_APPEND: records of concurrent stand-ins never mix.
    (void)::write(log, record.data(), record.size());
    ::close(log);
  }

  // Signals arrival with one byte. With O_NONBLOCK, opening a FIFO for writing fails at once when
  // no reader holds it, and then nothing is sent.
  if (!config["arrive"].empty()) {
    const int arrive = ::open(config["arrive"].c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (arrive >= 0) {
      write_all(arrive, "x");
      ::close(arrive);
    }
  }
  if (!config["gate"].empty()) {
    // A test that fails before it opens the gate must not leave us waiting
    // for ever: the alarm's default action ends the process.
    ::alarm(kGateLimitSeconds);
    // Opening a FIFO for reading waits until the test holds it open for writing.
    const int gate = ::open(config["gate"].c_str(), O_RDONLY | O_CLOEXEC);
    // The gate is only opened and closed, never read; the open returning is the whole signal.
    if (gate >= 0) ::close(gate);
    ::alarm(0);
  }

  // A registry query answers from the fixture and ignores the canned output and exit code.
  if (!config["reg"].empty()) return reg_main(config["reg"], args);

  if (!config["output"].empty()) {
    if (auto text = slurp(config["output"])) write_all(1, *text);
  }
  // A missing or non-numeric exit setting gives 0.
  return std::atoi(config["exit"].c_str());
}
