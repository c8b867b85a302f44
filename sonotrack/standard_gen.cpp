#include "sonotrack/standard_gen.h"

#include "sonotrack/ascii_convert.h"
#include "sonotrack/utils.h"

namespace sonotrack {

namespace {

// The execution address field when the machine is not to start the file after loading.
constexpr uint16_t kNoExecuteAddress = 0x00AD;

}  // namespace

common::Result<std::unique_ptr<StandardTapeWaveGenerator>> NewStandardTapeWaveGenerator(
    std::unique_ptr<OutputStream>&& f, MachineType machineType, bool invertPolarity) {
  auto gen = NewSonotrack(std::move(f), machineType, invertPolarity);
  if (gen.err) return {nullptr, gen.err};
  return {std::make_unique<StandardTapeWaveGenerator>(std::move(gen.value)), {}};
}

common::Error StandardTapeWaveGenerator::WriteStandardFile(const StandardTapeFile& f) {
  if (f.File.size() > MAX_BODY_SIZE) {
    return common::Errorf("file too long (%zu/%zu bytes)", f.File.size(), MAX_BODY_SIZE);
  }
  if (!f.IsStringComment && f.BinaryComment.size() > COMMENT_FIELD_SIZE) {
    return common::Error("comment too long");
  }

  // The layout of one tape file, as the machine's own save routine records it. Each block copy
  // starts behind a long pulse: the first behind the tape mark, the second behind 256 short
  // pulses; a copy ends with the stop pulse of its last checksum byte.
  Sonotrack& g = *InnerWaveGen;
  g.WriteGAP(true);
  g.WriteTapeMark(true);
  g.WriteLongPulse();
  writeTapeHeader(f);
  g.Write256S();
  g.WriteLongPulse();
  writeTapeHeader(f);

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
void StandardTapeWaveGenerator::writeTapeHeader(const StandardTapeFile& f) {
  Sonotrack& g = *InnerWaveGen;
  uint16_t sum = GetSingleByteChecksum(f.FileAttribute);
  g.WriteFileAttribute(f.FileAttribute);
  sum += g.WriteFilenameRaw(ConvertFilename(f.Filename));
  sum += g.WriteUint16LittleEndian(static_cast<uint16_t>(f.File.size()));
  sum += g.WriteUint16LittleEndian(f.LoadAddress);
  sum += g.WriteUint16LittleEndian(f.ExecuteAfterLoad ? f.ExecuteAddress : kNoExecuteAddress);
  if (f.IsStringComment) {
    sum += g.WriteCommentRaw(ConvertStringCommnet(f.StringComment));
  } else {
    sum += g.WriteCommentRaw(f.BinaryComment);
  }
  g.WriteUint16BigEndian(sum);
}

void StandardTapeWaveGenerator::WriteSilent1Second() { InnerWaveGen->WriteSilent1Second(); }

common::Error StandardTapeWaveGenerator::Close() { return InnerWaveGen->Close(); }

}  // namespace sonotrack
