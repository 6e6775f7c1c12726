// Plug-in bundles made on disk for detection tests.
#pragma once

#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/env.hpp"
#include "support/temp_dir.hpp"

namespace ovlen::test {

enum class PlistEncoding { xml, binary };

// Builds a property list with `fill` (given the root dictionary) and returns
// its text in the chosen encoding.
inline std::string make_plist(const std::function<void(plist_t)>& fill, PlistEncoding encoding = PlistEncoding::xml) {
  // The root is created and freed here; fill only adds items to it, and the encoded buffer comes
  // back allocated by libplist, hence std::free after copying.
  plist_t root = plist_new_dict();
  fill(root);
  char* data = nullptr;
  uint32_t length = 0;
  if (encoding == PlistEncoding::xml) {
    plist_to_xml(root, &data, &length);
  } else {
    plist_to_bin(root, &data, &length);
  }
  // length bounds the copy, so a binary list containing zero bytes is kept whole.
  std::string text(data, length);
  std::free(data);
  plist_free(root);
  return text;
}

// A dictionary with string values.
inline std::string plist_with(std::initializer_list<std::pair<const char*, const char*>> strings,
                              PlistEncoding encoding = PlistEncoding::xml) {
  return make_plist(
      [&](plist_t dict) {
        for (const auto& [key, value] : strings) plist_dict_set_item(dict, key, plist_new_string(value));
      },
      encoding);
}

// The plug-in folders of one test: a common-files folder and a per-user one.
class PluginFolders {
 public:
  // dir_ is declared before common_ and local_, so it is already built when their initialisers
  // call mkdir on it; reordering these fields would break that.
  PluginFolders() : common_(dir_.mkdir("Common Files")), local_(dir_.mkdir("Local")) {
    dir_.mkdir("Common Files/VST3");
    dir_.mkdir("Common Files/Avid/Audio/Plug-Ins");
    dir_.mkdir("Local/Programs/Common/VST3");
  }

  const TempDir& dir() const { return dir_; }
  const std::string& common() const { return common_; }
  const std::string& local() const { return local_; }
  std::string vst3() const { return common_ + "/VST3"; }
  std::string aax() const { return common_ + "/Avid/Audio/Plug-Ins"; }
  std::string user_vst3() const { return local_ + "/Programs/Common/VST3"; }

  // Points CommonProgramFiles and LOCALAPPDATA at this test's folders instead of the machine's.
  MapEnv env() const { return MapEnv{{"CommonProgramFiles", common_}, {"LOCALAPPDATA", local_}}; }

  // A folder bundle with an optional Info.plist; returns its path.
  std::string folder_bundle(const std::string& folder, const std::string& file_name,
                            const std::string* info_plist = nullptr) const {
    const std::string path = folder + "/" + file_name;
    // Contents is created even without an Info.plist, so every bundle made here is a folder
    // holding at least that subfolder.
    mkdirs(path + "/Contents");
    if (info_plist) write(path + "/Contents/Info.plist", *info_plist);
    return path;
  }
  std::string folder_bundle(const std::string& folder, const std::string& file_name,
                            const std::string& info_plist) const {
    return folder_bundle(folder, file_name, &info_plist);
  }

  // Creates any missing parent folders first, and throws std::runtime_error when the file cannot
  // be opened for writing.
  static void write(const std::string& path, const std::string& content) {
    const std::string parent = path.substr(0, path.rfind('/'));
    mkdirs(parent);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }

  // Creates each prefix that ends before a slash, then the whole path: a/b/c makes a, a/b and
  // a/b/c. The search starts one past pos, so a leading slash never yields an empty prefix. Errors
  // from mkdir, such as a folder already existing, are ignored, so repeated calls do no harm.
  static void mkdirs(const std::string& path) {
    std::string sofar;
    for (std::size_t pos = 0; pos != std::string::npos;) {
      const std::size_t next = path.find('/', pos + 1);
      sofar = path.substr(0, next);
      ::mkdir(sofar.c_str(), 0755);
      pos = next;
    }
  }

 private:
  TempDir dir_;
  std::string common_;
  std::string local_;
};

}  // namespace ovlen::test
