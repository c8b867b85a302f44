// The conversion job: one WAV recording and the tape files that go onto it, in order.
// Read from and written to YAML job files by yaml_job; carried out by processing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sonotrack/format/turbo_format.h"

namespace job {

struct ConfigItemTapeFile {
  std::string FileAttribute;            // file_attrib: hexadecimal text, 00 to FF
  std::string FileName;                 // filename: the name in the tape header
  uint16_t LoadAddress = 0;             // load_addr
  bool ExecuteAfterLoad = false;        // exec_after_load
  uint16_t ExecuteAddress = 0;          // exec_addr
  bool UseRawCommentFromFile = false;   // use_raw_comment_from_file
  std::string RawCommentFileName;       // comment_from_filename
  std::string StringComment;            // text_comment
  std::string DateSource;               // data_source: "raw", "bin-file", "ascii-text-file" or "mzf-file"
  std::string FileDataSource;           // binary_filename
  std::string ASCIITextFileDataSource;  // ascii_text_filename
  std::string MZFFileDataSource;        // mzf_filename: a tape image, every tape file of it
  bool IgnoreNonDisplayChar = false;    // ignore_non_disp_char
  bool IgnoreCR = false;                // ignore_cr
  std::optional<std::vector<uint8_t>> RawData;  // raw_data: absent, or a (possibly empty) list

  friend bool operator==(const ConfigItemTapeFile&, const ConfigItemTapeFile&) = default;
};

// What the output format keys default to: today's recording.
inline constexpr int DEFAULT_SAMPLE_RATE = 44100;
inline constexpr int DEFAULT_SAMPLE_BITS = 16;
inline constexpr const char* DEFAULT_TAPE_FORMAT = "standard";
inline constexpr int DEFAULT_TURBO_SPEED = sonotrack::DEFAULT_TURBO_SPEED;

struct ConfigDef {
  std::string OutputWav;    // output_wav
  std::string MachineType;  // machine_type: "mz-700", "mz-80k", "mz-80a", "mz-80b", "mz-800"
  bool InvertPolarity = false;  // invert_polarity
  int SampleRate = DEFAULT_SAMPLE_RATE;  // sample_rate: 11025 to 192000
  int SampleBits = DEFAULT_SAMPLE_BITS;  // sample_bits: 8 or 16
  std::optional<double> LevelDb;         // level_db: -30 to 0 dBFS; absent: 16383 and -16384
  std::string TapeFormat = DEFAULT_TAPE_FORMAT;  // tape_format: "standard", "fast" or "turbo"
  int TurboSpeed = DEFAULT_TURBO_SPEED;          // turbo_speed: 2, 3 or 4 (the turbo format)
  std::vector<ConfigItemTapeFile> TapeFiles;  // tape_files

  friend bool operator==(const ConfigDef&, const ConfigDef&) = default;
};

}  // namespace job
