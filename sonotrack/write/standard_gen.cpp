#include "sonotrack/write/standard_gen.h"

#include "sonotrack/format/checksum.h"

namespace sonotrack {

common::Result<std::unique_ptr<StandardTapeWaveGenerator>> NewStandardTapeWaveGenerator(
    std::unique_ptr<OutputStream>&& f, MachineType machineType, bool invertPolarity,
    const SignalFormat& format, const TapeLayout& layout, int turboSpeed) {
  if (layout.Turbo && !getMachineRelatedConfigByType(machineType).Unsupported) {
    if (auto err = CheckTurbo(machineType, format.SampleRate, turboSpeed)) return {nullptr, err};
  }
  auto gen = NewSonotrack(std::move(f), machineType, invertPolarity, format);
  if (gen.err) return {nullptr, gen.err};
  const TurboMachine* turbo = layout.Turbo ? FindTurboMachine(machineType) : nullptr;
  return {std::make_unique<StandardTapeWaveGenerator>(std::move(gen.value), layout, turbo,
                                                      turboSpeed),
          {}};
}

common::Error CheckTurbo(MachineType machineType, int sampleRate, int turboSpeed) {
  if (!FindTurboMachine(machineType)) return common::Error("no turbo loader for this machine");
  if (!IsTurboSpeed(turboSpeed)) return common::Errorf("unsupported turbo speed %d", turboSpeed);
  const int least = TurboMinSampleRate(TurboProfile(getMachineRelatedConfigByType(machineType), turboSpeed));
  if (sampleRate < least) {
    return common::Errorf("turbo speed %d needs a sample rate of at least %d Hz on this machine",
                          turboSpeed, least);
  }
  return {};
}

common::Error StandardTapeWaveGenerator::WriteTapeFile(const TapeFile& f) {
  if (auto err = CheckTapeFile(f)) return err;
  if (turbo_) return writeTurbo(f.Header, f.Body);
  const TapeHeader header = DecodeTapeHeader(f.Header);
  writeBlock(true, [&] { writeTapeHeader(header); });
  const uint16_t bodyChecksum = GetByteSliceChecksum(f.Body);
  writeBlock(false, [&] { writeBody(f.Body, bodyChecksum); });
  return {};
}

common::Error StandardTapeWaveGenerator::WriteStandardFile(const StandardTapeFile& f) {
  auto file = f.Build();
  if (file.err) return file.err;
  return WriteTapeFile(file.value);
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

// One copy of the 128-byte header block, field by field in the order the bytes stand, followed
// by its checksum, high byte first: the 1 bits of all its bytes, which the field writers count.
void StandardTapeWaveGenerator::writeTapeHeader(const TapeHeader& header) {
  Sonotrack& g = *InnerWaveGen;
  // One statement a field: the fields go onto the tape in this order.
  g.WriteFileAttribute(header.FileAttribute);
  int ones = GetSingleByteChecksum(header.FileAttribute);
  ones += g.WriteFilenameRaw(header.NameField);
  ones += g.WriteUint16LittleEndian(header.Size);
  ones += g.WriteUint16LittleEndian(header.LoadAddress);
  ones += g.WriteUint16LittleEndian(header.ExecuteAddress);
  ones += g.WriteCommentRaw(header.CommentField);
  g.WriteUint16BigEndian(static_cast<uint16_t>(ones));
}

void StandardTapeWaveGenerator::writeBody(std::span<const uint8_t> body, uint16_t checksum) {
  Sonotrack& g = *InnerWaveGen;
  g.Write(body);
  g.WriteUint16BigEndian(checksum);
}

// The loader is refused before anything is recorded when it finds no room. It is recorded as
// any tape file in the fast layout; the program follows at once, in the turbo timing.
common::Error StandardTapeWaveGenerator::writeTurbo(const TapeHeaderBytes& header,
                                                    std::span<const uint8_t> body) {
  auto loader = MakeLoaderTapeFile(*turbo_, header, turboSpeed_);
  if (loader.err) return loader.err;
  writeBlock(true, [&] { writeTapeHeader(DecodeTapeHeader(loader.value.Header)); });
  const uint16_t loaderChecksum = GetByteSliceChecksum(loader.value.Body);
  writeBlock(false, [&] { writeBody(loader.value.Body, loaderChecksum); });

  Sonotrack& g = *InnerWaveGen;
  const machineRelatedConfig own = g.Profile();
  g.SelectTiming(TurboProfile(own, turboSpeed_));
  writeTurboBlock(true, header);
  writeTurboBlock(false, body);
  g.SelectTiming(own);
  return {};
}

void StandardTapeWaveGenerator::writeTurboBlock(bool isHeader, std::span<const uint8_t> bytes) {
  Sonotrack& g = *InnerWaveGen;
  g.WriteShortPulses(TurboLeaderPulses(
      g.Profile(), isHeader ? TURBO_HEADER_LEADER_SECONDS : TURBO_BODY_LEADER_SECONDS));
  g.WriteTapeMark(isHeader);
  g.WriteLongPulse();
  g.Write(bytes);
  g.WriteUint16BigEndian(GetByteSliceChecksum(bytes));
}

void StandardTapeWaveGenerator::WriteSilent1Second() { InnerWaveGen->WriteSilent1Second(); }

common::Error StandardTapeWaveGenerator::Close() { return InnerWaveGen->Close(); }

}  // namespace sonotrack
