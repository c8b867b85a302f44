#include "sonotrack/standard_gen.h"

#include "sonotrack/tape_header.h"
#include "sonotrack/utils.h"

namespace sonotrack {

common::Result<std::unique_ptr<StandardTapeWaveGenerator>> NewStandardTapeWaveGenerator(
    std::unique_ptr<OutputStream>&& f, MachineType machineType, bool invertPolarity) {
  auto gen = NewSonotrack(std::move(f), machineType, invertPolarity);
  if (gen.err) return {nullptr, gen.err};
  return {std::make_unique<StandardTapeWaveGenerator>(std::move(gen.value)), {}};
}

common::Error StandardTapeWaveGenerator::WriteStandardFile(const StandardTapeFile& f) {
  if (auto err = CheckBodySize(f.File.size())) return err;
  if (!f.IsStringComment && !f.RawHeader && f.BinaryComment.size() > COMMENT_FIELD_SIZE) {
    return common::Error("comment too long");
  }
  const TapeHeaderBytes header =
      f.RawHeader ? *f.RawHeader : EncodeTapeHeader(TapeHeaderFromFile(f));
  if (auto err = CheckSizeField(header, f.File.size())) return err;

  // The layout of one tape file, as the machine's own save routine records it. Each block copy
  // starts behind a long pulse: the first behind the tape mark, the second behind 256 short
  // pulses; a copy ends with the stop pulse of its last checksum byte.
  Sonotrack& g = *InnerWaveGen;
  g.WriteGAP(true);
  g.WriteTapeMark(true);
  g.WriteLongPulse();
  writeTapeHeader(header);
  g.Write256S();
  g.WriteLongPulse();
  writeTapeHeader(header);

  g.WriteGAP(false);
  g.WriteTapeMark(false);
  g.WriteLongPulse();
  const uint16_t bodyChecksum = GetByteSliceChecksum(f.File);
  g.Write(f.File);
  g.WriteUint16BigEndian(bodyChecksum);
  g.Write256S();
  g.WriteLongPulse();
  g.Write(f.File);
  g.WriteUint16BigEndian(bodyChecksum);
  return {};
}

// One copy of the 128-byte header block followed by its checksum, high byte first.
void StandardTapeWaveGenerator::writeTapeHeader(const TapeHeaderBytes& header) {
  Sonotrack& g = *InnerWaveGen;
  g.Write(header);
  g.WriteUint16BigEndian(GetByteSliceChecksum(header));
}

void StandardTapeWaveGenerator::WriteSilent1Second() { InnerWaveGen->WriteSilent1Second(); }

common::Error StandardTapeWaveGenerator::Close() { return InnerWaveGen->Close(); }

}  // namespace sonotrack
