// Hand-built reader reports for the tests of verify's report forms: a recording with a clean
// tape file and a damaged one, with header bytes written out literally.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "verify/verified_recording.h"

namespace verify_test {

// 128 header bytes: attribute, the name field (the name, then 0x0D up to 17 bytes), size, load
// and execution address (little-endian), and a comment field of 0x0D then 0x00.
inline std::vector<uint8_t> HeaderBytes(uint8_t attribute, const std::string& name, uint16_t size,
                                        uint16_t load, uint16_t exec) {
  std::vector<uint8_t> h(128, 0x00);
  h[0] = attribute;
  for (size_t i = 0; i < 17; ++i) h[1 + i] = i < name.size() ? static_cast<uint8_t>(name[i]) : 0x0D;
  h[18] = static_cast<uint8_t>(size & 0xFF);
  h[19] = static_cast<uint8_t>(size >> 8);
  h[20] = static_cast<uint8_t>(load & 0xFF);
  h[21] = static_cast<uint8_t>(load >> 8);
  h[22] = static_cast<uint8_t>(exec & 0xFF);
  h[23] = static_cast<uint8_t>(exec >> 8);
  h[24] = 0x0D;
  return h;
}

inline sonotrack::BlockCopyReport Copy(sonotrack::CopyState state, double start, double end, size_t bytes,
                                       size_t bad, uint16_t read, uint16_t computed, std::string reason = "") {
  sonotrack::BlockCopyReport c;
  c.State = state;
  c.StartSeconds = start;
  c.EndSeconds = end;
  c.BytesRead = bytes;
  c.BadBytes = bad;
  c.ChecksumRead = read;
  c.ChecksumComputed = computed;
  c.Pulses = {249.4, 499.1, 1.002};
  c.Reason = std::move(reason);
  return c;
}

inline sonotrack::BlockReport Block(sonotrack::BlockCopyReport first, sonotrack::BlockCopyReport second,
                                    sonotrack::BlockSource source, std::vector<uint8_t> data) {
  sonotrack::BlockReport b;
  b.Copies = {std::move(first), std::move(second)};
  b.Source = source;
  b.Data = std::move(data);
  return b;
}

// Tape file 1 "HELLO" (3 bytes at 0x1200, started there) read cleanly from the first copies;
// tape file 2 "DATA 2" (attribute 0x04, 1 byte) whose header came from copy 2 and whose body was
// repaired from both copies; tape file 3 with neither header copy readable.
inline verify::VerifiedRecording TwoGoodOneLost() {
  using sonotrack::BlockSource;
  using sonotrack::CopyState;
  verify::VerifiedRecording rec;
  rec.Path = "tapes/side-a.wav";
  rec.Format = {44100, 1, "WAV", "16-bit"};
  sonotrack::TapeReport& r = rec.Report;
  r.LengthSeconds = 95.46;
  r.SampleRate = 44100;
  r.Machine = sonotrack::MACHINE_MZ_700;
  r.MachineDetected = true;

  sonotrack::TapeFileReport one;
  one.StartSeconds = 0;
  one.Header = Block(Copy(CopyState::Ok, 10.7051, 11.0502, 128, 0, 0x0123, 0x0123),
                     Copy(CopyState::Ok, 11.2143, 11.5594, 128, 0, 0x0123, 0x0123), BlockSource::FirstCopy,
                     HeaderBytes(0x01, "HELLO", 3, 0x1200, 0x1200));
  one.Body = Block(Copy(CopyState::Ok, 16.1, 16.108, 3, 0, 0x000C, 0x000C),
                   Copy(CopyState::Ok, 16.27, 16.278, 3, 0, 0x000C, 0x000C), BlockSource::FirstCopy,
                   {0x3E, 0xFF, 0xC9});

  sonotrack::TapeFileReport two;
  two.StartSeconds = 19.46;
  two.Header = Block(Copy(CopyState::ChecksumMismatch, 30.1654, 30.5105, 128, 1, 0x0200, 0x01FF,
                          "byte 17: a pulse neither short nor long"),
                     Copy(CopyState::Ok, 30.6746, 31.0197, 128, 0, 0x0200, 0x0200), BlockSource::SecondCopy,
                     HeaderBytes(0x04, "DATA 2", 1, 0x6000, 0x00AD));
  two.Body = Block(Copy(CopyState::CutShort, 35.5, 35.52, 0, 1, 0, 0, "silence after 3 pulses"),
                   Copy(CopyState::ChecksumMismatch, 35.7, 35.72, 1, 0, 0x0004, 0x0003, "byte 0 framed badly"),
                   BlockSource::Repaired, {0x0F});

  sonotrack::TapeFileReport three;
  three.StartSeconds = 60.0;
  three.Header = Block(Copy(CopyState::ChecksumMismatch, 70.7, 71.0, 128, 5, 0x1111, 0x1100, "5 bytes malformed"),
                       Copy(CopyState::Missing, 0, 0, 0, 0, 0, 0, "no tape mark"), BlockSource::None, {});

  r.Files = {one, two, three};
  r.Events = {
      {sonotrack::TapeEventKind::Gap, 0.0, 10.0, CopyState::Ok},
      {sonotrack::TapeEventKind::TapeMark, 10.0, 10.7, CopyState::Ok},
      {sonotrack::TapeEventKind::HeaderCopy, 10.7051, 11.0502, CopyState::Ok},
      {sonotrack::TapeEventKind::HeaderCopy, 30.1654, 30.5105, CopyState::ChecksumMismatch},
      {sonotrack::TapeEventKind::BodyCopy, 35.5, 35.52, CopyState::CutShort},
      {sonotrack::TapeEventKind::Silence, 80.0, 95.46, CopyState::Ok},
  };
  r.Histogram.BinUs = 10;
  r.Histogram.Counts = std::vector<uint64_t>(120, 0);
  r.Histogram.Counts[24] = 70000;
  r.Histogram.Counts[25] = 90000;
  r.Histogram.Counts[49] = 3000;
  r.Histogram.Counts[50] = 4000;
  r.Histogram.Counts[110] = 7;
  r.Histogram.ShortPeakUs = 249.4;
  r.Histogram.LongPeakUs = 499.1;
  r.Histogram.ReadPointUs = 368.3;
  return rec;
}

// TwoGoodOneLost as read for salvage: tape file 3's header as its one copy read it ("LOST", two
// runs of its bytes uncertain, the body missing), and a tape file 4 "GAME" (6 bytes) whose body
// no copy passes, bytes 1-2 and 5 uncertain.
inline verify::VerifiedRecording WithDamagedFiles() {
  using sonotrack::BlockSource;
  using sonotrack::CopyState;
  verify::VerifiedRecording rec = TwoGoodOneLost();
  rec.Salvage = true;
  sonotrack::TapeFileReport& three = rec.Report.Files[2];
  three.Header.Data = HeaderBytes(0x01, "LOST", 2, 0x1200, 0x1200);
  three.Header.Uncertain = {{18, 19}, {24, 24}};

  sonotrack::TapeFileReport four;
  four.StartSeconds = 75.0;
  four.Header = Block(Copy(CopyState::Ok, 85.7, 86.0, 128, 0, 0x0100, 0x0100),
                      Copy(CopyState::Ok, 86.2, 86.5, 128, 0, 0x0100, 0x0100), BlockSource::FirstCopy,
                      HeaderBytes(0x01, "GAME", 6, 0x1200, 0x1200));
  four.Body = Block(Copy(CopyState::ChecksumMismatch, 90.0, 90.02, 6, 1, 0x0010, 0x000E, "1 of 6 bytes unreadable"),
                    Copy(CopyState::ChecksumMismatch, 90.2, 90.22, 6, 0, 0x0010, 0x000F),
                    BlockSource::None, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
  four.Body.Uncertain = {{1, 2}, {5, 5}};
  rec.Report.Files.push_back(four);
  return rec;
}

}  // namespace verify_test
