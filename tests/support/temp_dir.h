// A fresh temporary folder for one test, removed with everything in it afterwards, and small
// file helpers for fixtures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // The full path of `name` inside the folder.
  std::string File(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::string& path, std::string_view content);
void WriteFile(const std::string& path, const std::vector<uint8_t>& content);
std::vector<uint8_t> ReadFile(const std::string& path);
std::string ReadText(const std::string& path);

}  // namespace testing_support
