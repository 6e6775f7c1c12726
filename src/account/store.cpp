/*
 * Keeps the signed-in account on disk. The folder comes from APPDATA or the app's data-folder
 * callback and is made on each call if missing. account.json holds the account, written readable
 * by its owner only, and online.json records the email with the time it was last confirmed.
 * save_account writes the account first and the marker only after that succeeds. load_account
 * turns every failure into none.
 */
#include "account/store.hpp"

#include <filesystem>

#include "platform/files.hpp"

namespace ovlen::account {
namespace {

// Fixed prefixes of the error texts; each one is followed by the underlying reason.
constexpr std::string_view kNoFolder = "Không xác định được thư mục dữ liệu: ";
constexpr std::string_view kFolderFailed = "Không thể tạo thư mục dữ liệu: ";
constexpr std::string_view kSaveFailed = "Lỗi lưu tài khoản: ";
constexpr std::string_view kLogoutFailed = "Lỗi đăng xuất: ";

// A "/" goes between the two only when the base is not empty and does not already end in one. So
// "x" and "x/" both give "x/a", and "" gives "a".
std::string join(std::string_view base, std::string_view name) {
  std::string path(base);
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

// Parents as the process creates folders, the account folder itself private.
Status make_private_folder(const std::string& dir) {
  namespace fs = std::filesystem;
  if (dir.find('\0') != std::string::npos) return fail("invalid path");
  std::error_code ec;
  // A folder that already exists is taken as it is, its rights untouched.
  if (fs::is_directory(dir, ec)) return {};
  const fs::path parent = fs::path(dir).parent_path();
  if (!parent.empty()) {
    if (Status made = create_folders(parent.string()); !made) return made;
  }
  return create_private_folder(dir);
}

}  // namespace

Result<std::string> account_dir(const AccountApp& app) {
  std::string dir;
  if (std::optional<std::string> appdata = app.env->get("APPDATA")) {
    dir = join(*appdata, "DuvazorErazo");
  } else {
    // Without the callback, or when it fails, the reason after the prefix is always "unknown
    // path"; the callback's own reason is dropped.
    Result<std::string> data = app.app_data_dir ? app.app_data_dir() : Result<std::string>(fail("unknown path"));
    if (!data) return fail(std::string(kNoFolder) + "unknown path");
    dir = *data;
  }
  if (Status made = make_private_folder(dir); !made) return fail(std::string(kFolderFailed) + made.error());
  return dir;
}

Result<std::string> account_file_path(const AccountApp& app) {
  Result<std::string> dir = account_dir(app);
  if (!dir) return dir.failure();
  return join(*dir, "account.json");
}

std::optional<Account> load_account(const AccountApp& app) {
  Result<std::string> path = account_file_path(app);
  if (!path) return std::nullopt;
  Result<std::string> text = read_file(*path);
  if (!text) return std::nullopt;
  Result<Account> account = parse_account_json(*text);  // refuses text that is not UTF-8
  if (!account || account->email.empty()) return std::nullopt;
  return std::move(*account);
}

Status save_account(const AccountApp& app, const Account& account) {
  Result<std::string> path = account_file_path(app);
  if (!path) return path.failure();
  // The token is a credential: the file is readable by its owner only. A
  // folder that takes no new file still lets an existing account.json be
  // written in place.
  if (Status written = write_file_atomic_or_in_place(*path, account_file_text(account), 0600); !written) {
    return fail(std::string(kSaveFailed) + written.error());
  }
  // The marker is written only after the account is, and a failure to write it is not reported.
  write_online_marker(app, account.email, true);
  return {};
}

Status remove_account(const AccountApp& app) {
  Result<std::string> path = account_file_path(app);
  if (!path) return path.failure();
  // An account file that is already gone counts as signed out.
  if (!path_exists(*path)) return {};
  if (Status removed = remove_file(*path); !removed) return fail(std::string(kLogoutFailed) + removed.error());
  return {};
}

std::string online_marker_text(std::string_view email, std::uint64_t verified_at) {
  nlohmann::json marker = nlohmann::json::object();
  marker["email"] = std::string(email);
  marker["verified_at"] = verified_at;
  return dump_json(marker);
}

// 1.5 seconds after 1970 gives 1 * 1000 + 500000000 / 1000000 = 1500. Parts below a millisecond
// are cut off, not rounded.
std::uint64_t marker_millis(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto since = now.time_since_epoch();
  if (since < system_clock::duration::zero()) return 0;
  const std::uint64_t seconds = static_cast<std::uint64_t>(duration_cast<std::chrono::seconds>(since).count());
  const std::uint64_t nanos = static_cast<std::uint64_t>(duration_cast<nanoseconds>(since % std::chrono::seconds(1)).count());
  return seconds * 1000 + nanos / 1'000'000;
}

void write_online_marker(const AccountApp& app, std::string_view email, bool verified) {
  Result<std::string> path = account_dir(app);
  if (!path) return;
  // An unverified marker keeps the email but has verified_at 0.
  const std::uint64_t verified_at = verified ? marker_millis(std::chrono::system_clock::now()) : 0;
  (void)write_file_atomic_or_in_place(join(*path, "online.json"), online_marker_text(email, verified_at));
}

}  // namespace ovlen::account
