/*
 * Writes into a sink that stream and caller own jointly, so what was recorded can still be read
 * after the stream is destroyed.
 */
#include "tests/support/memory_stream.h"

namespace testing_support {

namespace {

class MemoryOutputStream final : public sonotrack::OutputStream {
 public:
  explicit MemoryOutputStream(std::shared_ptr<MemorySink> sink) : sink_(std::move(sink)) {}

  common::Error Write(const uint8_t* data, size_t n) override {
    MemorySink& s = *sink_;
    ++s.writeCalls;
    if (s.Closed()) ++s.writesAfterClose;
    // writeCalls is already counted, so failWriteNumber 1 fails the first call and 0 matches none;
    // a failed call leaves bytes, byteCount and writeSizes untouched.
    if (s.writeCalls == s.failWriteNumber) return common::Error(s.failMessage);
    if (s.keepBytes) s.bytes.insert(s.bytes.end(), data, data + n);
    s.byteCount += n;
    s.writeSizes.push_back(n);
    return {};
  }

  common::Error Close() override {
    ++sink_->closeCalls;
    if (sink_->failClose) return common::Error(sink_->failMessage);
    return {};
  }

 private:
  std::shared_ptr<MemorySink> sink_;
};

}  // namespace

MemoryStream NewMemoryStream() {
  auto sink = std::make_shared<MemorySink>();
  return {std::make_unique<MemoryOutputStream>(sink), sink};
}

}  // namespace testing_support
