#include "sonotrack/write/standard_gen.h"

#include "sonotrack/format/tape_header.h"
#include "sonotrack/format/checksum.h"

namespace sonotrack {

common::Result<std::unique_ptr<StandardTapeWaveGenerator>> NewStandardTapeWaveGenerator(
    std::unique_ptr<OutputStream>&& f, MachineType machineType, bool invertPolarity,
    const SignalFormat& format, const TapeLayout& layout) {
  auto gen = NewSonotrack(std::move(f), machineType, invertPolarity, format);
  if (gen.err) return {nullptr, gen.err};
  return {std::make_unique<StandardTapeWaveGenerator>(std::move(gen.value), layout), {}};
}

common::Error StandardTapeWaveGenerator::WriteStandardFile(const StandardTapeFile& f) {
  if (auto err = CheckBodySize(f.File.size())) return err;
  if (!f.IsStringComment && !f.RawHeader && f.BinaryComment.size() > COMMENT_FIELD_SIZE) {
    return common::Error("comment too long");
  }
  const TapeHeaderBytes header =
      f.RawHeader ? *f.RawHeader : EncodeTapeHeader(TapeHeaderFromFile(f));
  if (auto err = CheckSizeField(header, f.File.size())) return err;

  writeBlock(true, [&] { writeTapeHeader(header); });
  const uint16_t bodyChecksum = GetByteSliceChecksum(f.File);
  writeBlock(false, [&] { writeBody(f.File, bodyChecksum); });
  return {};
}

// The header block behind the long gap and tape mark, the body behind the short ones, as the
// machine's own save routine records them. Each block copy starts behind a long pulse: the
// first behind the tape mark, a second one behind 256 short pulses; a copy ends with the stop
// pulse of its last checksum byte.
void StandardTapeWaveGenerator::writeBlock(bool isHeader, const std::function<void()>& copy) {
  Sonotrack& g = *InnerWaveGen;
  g.WriteShortPulses(layout_->GapPulses(g.Profile(), isHeader));
  g.WriteTapeMark(isHeader);
  g.WriteLongPulse();
  for (int n = 0; n < layout_->Copies; ++n) {
    if (n > 0) {
      g.Write256S();
      g.WriteLongPulse();
    }
    copy();
  }
}

// One copy of the 128-byte header block followed by its checksum, high byte first.
void StandardTapeWaveGenerator::writeTapeHeader(const TapeHeaderBytes& header) {
  Sonotrack& g = *InnerWaveGen;
  g.Write(header);
  g.WriteUint16BigEndian(GetByteSliceChecksum(header));
}

void StandardTapeWaveGenerator::writeBody(std::span<const uint8_t> body, uint16_t checksum) {
  Sonotrack& g = *InnerWaveGen;
  g.Write(body);
  g.WriteUint16BigEndian(checksum);
}

void StandardTapeWaveGenerator::WriteSilent1Second() { InnerWaveGen->WriteSilent1Second(); }

common::Error StandardTapeWaveGenerator::Close() { return InnerWaveGen->Close(); }

}  // namespace sonotrack
