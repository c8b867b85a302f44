// Where the writer places the turbo loader beside a program, the loader tape file's header, the
// refusal when the program leaves no room, and the writer's turbo refusals. That the placed code runs is proved on the Z80
// machine model (turbo_loader_z80_test).
#include "sonotrack/write/turbo_loader.h"

#include <gtest/gtest.h>

#include <optional>

#include "sonotrack/write/standard_gen.h"

namespace sonotrack {
namespace {

TapeHeaderBytes programHeader(uint16_t load, uint16_t size) {
  TapeHeader h;
  h.FileAttribute = 0x01;
  h.NameField = {'G', 'A', 'M', 'E', 0x0D, 0x0D, 0x0D, 0x0D, 0x0D, 0x0D, 0x0D, 0x0D, 0x0D, 0x0D, 0x0D, 0x0D, 0x0D};
  h.Size = size;
  h.LoadAddress = load;
  h.ExecuteAddress = load;
  return EncodeTapeHeader(h);
}

TEST(TurboLoader, ThereIsALoaderForEveryMachineButTheMz800) {
  for (MachineType mt : {MACHINE_MZ_700, MACHINE_MZ_80K, MACHINE_MZ_80A, MACHINE_MZ_80B}) {
    EXPECT_NE(FindTurboMachine(mt), nullptr) << int(mt);
  }
  EXPECT_EQ(FindTurboMachine(MACHINE_MZ_800), nullptr);
  EXPECT_EQ(FindTurboMachine(5), nullptr);
}

TEST(TurboLoader, ItRunsBehindTheProgramElseInFrontElseAtAnEndOfTheFreeMemory) {
  const TurboMachine& mz700 = *FindTurboMachine(MACHINE_MZ_700);
  const auto first = MakeLoaderTapeFile(mz700, programHeader(0x1200, 16), 3);
  ASSERT_FALSE(first.err);
  const uint32_t need = first.value.MemorySize;
  EXPECT_GT(need, first.value.Body.size()) << "its buffer and stack lie past the code";
  const struct {
    uint16_t load;
    uint32_t size;
    std::optional<uint32_t> at;
  } cases[] = {
      {0x1200, 0x1000, 0x2200},                       // behind the program
      {0x8000, 0x5000 - 0x100, 0x8000 - need},        // no room behind (D000h): in front
      {0x1300, 0xD000 - 0x1300, std::nullopt},        // 256 bytes in front, none behind
      {0x0000, 0x1300, 0x1300},                       // a program below 1200h: behind it
      {0xC000, 0x4000, 0xC000 - need},                // running to FFFFh: in front
      {0x0000, 0x1000, 0x1200},                       // ending below 1200h: at the start
      {0xF000, 0x3000, 0x2000},                       // wrapping past FFFFh to 2000h
      {0x1200, 0xD000 - 0x1200 - need, 0xD000 - need}, // exactly room behind
      {0x1200, 0xD000 - 0x1200 - need + 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.load << " + " << c.size);
    auto f = MakeLoaderTapeFile(mz700, programHeader(c.load, static_cast<uint16_t>(c.size)), 3);
    if (!c.at) {
      ASSERT_TRUE(f.err);
      EXPECT_NE(f.err.Message().find("no room for the turbo loader ("), std::string::npos) << f.err.Message();
      continue;
    }
    ASSERT_FALSE(f.err) << f.err.Message();
    EXPECT_EQ(f.value.RunsAt, *c.at);
    const TapeHeader h = DecodeTapeHeader(f.value.Header);
    EXPECT_EQ(h.LoadAddress, *c.at);
    EXPECT_EQ(h.ExecuteAddress, *c.at);
    EXPECT_EQ(h.Size, f.value.Body.size());
  }
}

TEST(TurboLoader, TheLoaderTapeFileCarriesTheProgramsName) {
  const TapeHeaderBytes program = programHeader(0x1200, 100);
  auto f = MakeLoaderTapeFile(*FindTurboMachine(MACHINE_MZ_80A), program, 2);
  ASSERT_FALSE(f.err);
  EXPECT_EQ(f.value.Header[0], 0x01);
  EXPECT_TRUE(std::equal(program.begin() + 1, program.begin() + 18, f.value.Header.begin() + 1));
  for (size_t i = 24; i < 128; ++i) EXPECT_EQ(f.value.Header[i], 0) << i;
}

TEST(TurboLoader, OnTheMz80BTheIplStartsItAtZeroAndItMovesClearOfTheProgram) {
  const TurboMachine& mz80b = *FindTurboMachine(MACHINE_MZ_80B);
  auto f = MakeLoaderTapeFile(mz80b, programHeader(0x0000, 0x4000), 3);
  ASSERT_FALSE(f.err) << f.err.Message();
  const TapeHeader h = DecodeTapeHeader(f.value.Header);
  EXPECT_EQ(h.LoadAddress, 0);
  EXPECT_EQ(h.ExecuteAddress, 0);
  EXPECT_EQ(f.value.RunsAt, 0x4000);
  // The stub's words: where it copies the loader to, and how many bytes.
  EXPECT_EQ(f.value.Body[2] | (f.value.Body[3] << 8), 0x4000);
  // A program filling the 32 KiB the IPL loads into leaves no room.
  EXPECT_TRUE(MakeLoaderTapeFile(mz80b, programHeader(0x0000, 0x7F00), 3).err);
}

}  // namespace
}  // namespace sonotrack

namespace sonotrack {
namespace {

TEST(TurboLoader, TheWriterRefusesWhatItCannotRecordBeforeTheOutputIsTaken) {
  EXPECT_EQ(CheckTurbo(MACHINE_MZ_800, 44100, 3).Message(), "no turbo loader for this machine");
  EXPECT_EQ(CheckTurbo(MACHINE_MZ_700, 44100, 5).Message(), "unsupported turbo speed 5");
  EXPECT_EQ(CheckTurbo(MACHINE_MZ_700, 22050, 4).Message(),
            "turbo speed 4 needs a sample rate of at least 44100 Hz on this machine");
  EXPECT_FALSE(CheckTurbo(MACHINE_MZ_700, 22050, 2));
  EXPECT_FALSE(CheckTurbo(MACHINE_MZ_80B, 44100, 4));
}

}  // namespace
}  // namespace sonotrack
