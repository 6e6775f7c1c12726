/*
 * Starts xdg-open through launch_detached, either on a URL or on the folder that reveal_folder
 * derives from a path. Neither function waits for the handler or learns whether it succeeded.
 */
#include "platform/open.hpp"

#include "platform/process.hpp"

namespace ovlen {
namespace {

constexpr const char* kOpener = "xdg-open";

}  // namespace

Status open_url(std::string_view url, const Env& env) {
  LaunchRequest request;
  request.program = kOpener;
  request.args.emplace_back(url);
  // Only a failure to start the handler is reported; whatever it does with the URL is not seen.
  if (!launch_detached(request, env)) return fail(ErrorCode::browser);
  return {};
}

std::string reveal_folder(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  std::string folder;
  if (slash == std::string_view::npos) {
    folder = ".";
  } else if (slash == 0) {
    folder = "/";
  } else {
    folder.assign(path.substr(0, slash));
  }
  if (folder.front() != '/' && folder != ".") folder.insert(0, "./");
  return folder;
}

Status reveal_in_explorer(std::string_view path, const Env& env) {
  LaunchRequest request;
  request.program = kOpener;
  request.args.push_back(reveal_folder(path));
  if (!launch_detached(request, env)) return fail(ErrorCode::open_failed);
  return {};
}

}  // namespace ovlen
