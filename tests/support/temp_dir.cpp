/*
 * Gives a test a scratch folder that lives as long as its object, plus helpers that write and read
 * whole files as text or bytes. The byte versions go through the text ones, so both treat content
 * as raw bytes.
 */
#include "tests/support/temp_dir.h"

#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
  // mkdtemp replaces the six X characters in place, so tmpl holds the real folder name afterwards.
  std::string tmpl = (std::filesystem::temp_directory_path() / "reelcast-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only entries behind; make them removable first.
  for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec)) {
    // Entries can be unlinked only from a folder its owner may write and search; add leaves the
    // other permission bits alone.
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, std::string_view content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& content) {
  WriteFile(path, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::string out;
  // The last read comes up short and fails, yet gcount still counts its bytes: 70000 bytes arrive
  // as 65536 and then 4464.
  char buf[1 << 16];
  while (f.read(buf, sizeof buf) || f.gcount() > 0) out.append(buf, static_cast<size_t>(f.gcount()));
  return out;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::string text = ReadText(path);
  return {text.begin(), text.end()};
}

}  // namespace testing_support
