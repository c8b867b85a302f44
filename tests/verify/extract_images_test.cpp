// Tape images written for the tape files recovered from a recording: their names, their bytes
// (the header as recorded, then the body), the folder made for them, and what happens to a
// file already there.
#include "verify/extract_images.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/verify/report_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

// The number is padded to two digits and grows beyond them, and an empty name becomes NONAME. Each
// byte outside the permitted set turns into one underscore, so the four bytes of case 6 give four.
// Dots may stay, because the number in front keeps a name such as \"..\" from being a path step.
TEST(TapeImageFileName, NumbersTheFileAndKeepsOnlySafeCharactersOfItsName) {
  const struct {
    size_t number;
    std::string name;
    const char* file;
  } cases[] = {
      {1, "HELLO", "01-HELLO.mzf"},
      {9, "DATA 2", "09-DATA_2.mzf"},
      {54, "a.b_c-d", "54-a.b_c-d.mzf"},
      {100, "X", "100-X.mzf"},
      {3, "", "03-NONAME.mzf"},
      {4, "../../etc/passwd", "04-.._.._etc_passwd.mzf"},
      {5, "C:\\AUTO*?", "05-C__AUTO__.mzf"},
      {6, std::string("\x00\x7f\xc3\xa9", 4), "06-____.mzf"},
      {7, "..", "07-...mzf"},
  };
  for (const auto& c : cases) EXPECT_EQ(verify::TapeImageFileName(c.number, c.name), c.file) << c.name;
}

// Only the last extension goes, so x.tar.wav gives x.tar. A path ending in \".\" or \"..\" has no
// usable file name and falls back to \"recording\", which keeps the images from landing in the
// current or parent folder.
TEST(RecordingFolderName, IsTheRecordingsFileNameWithoutItsExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"tapes/side-a.wav", "side-a"}, {"/abs/x.tar.wav", "x.tar"}, {"noext", "noext"},
      {"tape.FLAC", "tape"},          {"..", "recording"},          {"dir/.", "recording"},
  };
  for (const auto& [path, folder] : cases) EXPECT_EQ(verify::RecordingFolderName(path), folder) << path;
}

// The 128 header bytes of "HELLO" (3 bytes at 0x1200, run at 0x1200) written out byte by byte.
std::vector<uint8_t> ExpectedHelloImage() {
  // Type byte and name take 6 bytes, and 12 bytes of 0x0D fill the name field up to offset 18.
  std::vector<uint8_t> image = {0x01, 'H', 'E', 'L', 'L', 'O'};
  image.insert(image.end(), 12, 0x0D);
  // Size 3, load address 0x1200 and start address 0x1200, low byte first, then the 0x0D that ends
  // an empty comment.
  image.insert(image.end(), {0x03, 0x00, 0x00, 0x12, 0x00, 0x12, 0x0D});
  // 18 + 6 + 1 + 103 makes the 128 header bytes; the three body bytes follow directly.
  image.insert(image.end(), 103, 0x00);
  image.insert(image.end(), {0x3E, 0xFF, 0xC9});
  return image;
}

TEST(ExtractImages, WritesEachRecoveredTapeFileAsHeaderThenBodyIntoANewFolder) {
  TempDir dir;
  verify::VerifiedRecording rec = verify_test::TwoGoodOneLost();
  // Neither \"out\" nor \"side-a\" exists yet, so both levels have to be created.
  const std::string folder = dir.File("out/side-a");
  verify::ExtractImages(rec, folder, {});
  // Images runs parallel to the tape files: a file without an image keeps an empty entry, so the
  // indexes still match.
  ASSERT_EQ(rec.Images.size(), 3u);
  ASSERT_TRUE(rec.Images[0] && rec.Images[1]);
  EXPECT_FALSE(rec.Images[2]);  // its header was not recovered
  EXPECT_EQ(rec.Images[0]->Path, folder + "/01-HELLO.mzf");
  EXPECT_EQ(rec.Images[0]->Error, "");
  EXPECT_FALSE(rec.Images[0]->Overwritten);
  EXPECT_EQ(rec.Images[1]->Path, folder + "/02-DATA_2.mzf");
  EXPECT_EQ(ReadFile(folder + "/01-HELLO.mzf"), ExpectedHelloImage());
  const std::vector<uint8_t> second = ReadFile(folder + "/02-DATA_2.mzf");
  // 128 header bytes and a body of one byte.
  ASSERT_EQ(second.size(), 129u);
  EXPECT_EQ(std::vector<uint8_t>(second.begin(), second.begin() + 128), rec.Report.Files[1].Header.Data);
  EXPECT_EQ(second[128], 0x0F);
  // Counts the folder's entries, so an image for the lost file or a leftover helper file would
  // fail the test.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);
}

TEST(ExtractImages, SalvageWritesTheBestReadingOfEachTapeFileNotRecovered) {
  TempDir dir;
  verify::VerifiedRecording rec = verify_test::WithDamagedFiles();
  verify::ExtractImages(rec, dir.Path().string(), {});
  ASSERT_EQ(rec.Images.size(), 4u);
  EXPECT_FALSE(rec.Images[0]->Damaged);
  EXPECT_EQ(rec.Images[0]->Path, dir.File("01-HELLO.mzf"));
  // The name from the header as read; no image without a body.
  ASSERT_TRUE(rec.Images[2]);
  // A damaged reading is marked both by the flag and in the file name, so it cannot be taken for a
  // recovered one.
  EXPECT_TRUE(rec.Images[2]->Damaged);
  EXPECT_EQ(rec.Images[2]->Path, dir.File("03-LOST.damaged.mzf"));
  // The entry still carries the path it would have had along with the reason, though nothing is
  // written there.
  EXPECT_EQ(rec.Images[2]->Error, "no copy of the body found");
  EXPECT_FALSE(std::filesystem::exists(dir.File("03-LOST.damaged.mzf")));
  ASSERT_TRUE(rec.Images[3]);
  EXPECT_TRUE(rec.Images[3]->Damaged);
  EXPECT_EQ(rec.Images[3]->Error, "");
  std::vector<uint8_t> game = {0x01, 'G', 'A', 'M', 'E'};
  // The name is one letter shorter than HELLO, so 13 fill bytes reach offset 18; the size field
  // then holds 6.
  game.insert(game.end(), 13, 0x0D);
  game.insert(game.end(), {0x06, 0x00, 0x00, 0x12, 0x00, 0x12, 0x0D});
  game.insert(game.end(), 103, 0x00);
  game.insert(game.end(), {0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
  EXPECT_EQ(ReadFile(dir.File("04-GAME.damaged.mzf")), game);

  // A header never found gives no image either.
  rec = verify_test::WithDamagedFiles();
  // Clearing the header takes the name away too, hence NONAME in the path, and the error names the
  // header although the body is still there.
  rec.Report.Files[3].Header = {};
  verify::ExtractImages(rec, dir.File("again"), {});
  EXPECT_EQ(rec.Images[3]->Path, dir.File("again/04-NONAME.damaged.mzf"));
  EXPECT_EQ(rec.Images[3]->Error, "no copy of the header found");
}

TEST(ExtractImages, ReplacesAFileThereAndSaysSo) {
  TempDir dir;
  // The old content differs from the image in length and bytes, so the comparison below shows that
  // it was replaced rather than appended to.
  testing_support::WriteFile(dir.File("01-HELLO.mzf"), "old");
  verify::VerifiedRecording rec = verify_test::TwoGoodOneLost();
  verify::ExtractImages(rec, dir.Path().string(), {});
  EXPECT_TRUE(rec.Images[0]->Overwritten);
  EXPECT_FALSE(rec.Images[1]->Overwritten);
  EXPECT_EQ(ReadFile(dir.File("01-HELLO.mzf")), ExpectedHelloImage());
}

TEST(ExtractImages, NeverWritesOverARecordingBeingVerified) {
  TempDir dir;
  testing_support::WriteFile(dir.File("01-HELLO.mzf"), "RIFF...");
  verify::VerifiedRecording rec = verify_test::TwoGoodOneLost();
  // The matching path stands second in the list, so checking just the first recording would not be
  // enough.
  verify::ExtractImages(rec, dir.Path().string(), {dir.File("other.wav"), dir.File("01-HELLO.mzf")});
  EXPECT_EQ(rec.Images[0]->Error, dir.File("01-HELLO.mzf") + " is one of the recordings being verified");
  EXPECT_EQ(testing_support::ReadText(dir.File("01-HELLO.mzf")), "RIFF...");
  // The refusal concerns one image only; the next is still written.
  EXPECT_EQ(rec.Images[1]->Error, "");
}

TEST(ExtractImages, ReportsAFolderThatCannotBeMadeAndFilesThatCannotBeWritten) {
  TempDir dir;
  // A plain file where the folder should be makes creating it fail, and both images then report
  // that same error.
  testing_support::WriteFile(dir.File("plain"), "");
  verify::VerifiedRecording rec = verify_test::TwoGoodOneLost();
  verify::ExtractImages(rec, dir.File("plain"), {});
  EXPECT_EQ(rec.Images[0]->Error, "create folder " + dir.File("plain") + ": Not a directory");
  EXPECT_EQ(rec.Images[1]->Error, rec.Images[0]->Error);

  std::filesystem::create_directory(dir.File("ro"));
  // A directory in the image's place makes the open fail for every user, whereas permission bits
  // would not stop root. The first image must still succeed, so one failed write does not end the
  // run.
  std::filesystem::create_directory(dir.File("ro/02-DATA_2.mzf"));
  rec = verify_test::TwoGoodOneLost();
  verify::ExtractImages(rec, dir.File("ro"), {});
  EXPECT_EQ(rec.Images[0]->Error, "");
  EXPECT_EQ(rec.Images[1]->Error, "open " + dir.File("ro/02-DATA_2.mzf") + ": Is a directory");
}

}  // namespace
