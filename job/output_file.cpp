#include "job/output_file.h"

#include "common/file_io.h"

namespace job {

namespace {

class FileOutputStream final : public sonotrack::OutputStream {
 public:
  explicit FileOutputStream(std::unique_ptr<common::OutputFile> file) : file_(std::move(file)) {}
  common::Error Write(const uint8_t* data, size_t n) override { return file_->Write(data, n); }
  common::Error Close() override { return file_->Close(); }

 private:
  std::unique_ptr<common::OutputFile> file_;
};

}  // namespace

common::Result<std::unique_ptr<sonotrack::OutputStream>> OpenOutputFile(const std::string& path) {
  auto file = common::OutputFile::Open(path);
  if (file.err) return {nullptr, file.err};
  return {std::make_unique<FileOutputStream>(std::move(file.value)), {}};
}

}  // namespace job
