// A folder of its own under the system's temporary folder, removed at the end, for the tests of
// the server's package context. Files are named as the server names them: UTF-8, '/' between
// names (what a file URI gives), on every platform.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace varnel::lsp::testing {

class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() /
            (std::string(prefix) + std::to_string(stamp));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string path() const {
    const std::u8string utf8 = path_.generic_u8string();
    return std::string(utf8.begin(), utf8.end());
  }
  std::string path(std::string_view name) const { return path() + "/" + std::string(name); }
  std::string uri(std::string_view name) const { return "file://" + path(name); }
  void write(std::string_view name, std::string_view text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace varnel::lsp::testing
