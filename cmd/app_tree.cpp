#include "cmd/app_tree.h"

#include "cmd/cli_entry.h"

namespace cmd {

cli::Application App;

namespace {

using cli::Flag;
using cli::FlagKind;

constexpr const char* kMachineUsage =
    "Specify machine type. Default value: 'mz-700'.\n"
    "\tCan be these value above:\n"
    "\t\tmz-700\n"
    "\t\tmz-80k\n"
    "\t\tmz-80a\n"
    "\t\tmz-80b\n"
    "\t\tmz-800";

constexpr const char* kAttribUsage =
    "Specify tape file attribute. Default value: '01'.\n"
    "\tCan be the hex value between 00 to ff.\n"
    "\tSHARP official documented attributes:\n"
    "\t\t01 Machine code program file\n"
    "\t\t02 MZ-80 BASIC program file\n"
    "\t\t03 MZ-80 data file\n"
    "\t\t04 MZ-700 data file\n"
    "\t\t05 MZ-700 BASIC program file";

Flag Text(std::string name, std::vector<std::string> aliases, std::string usage,
          std::string def = "", bool required = false) {
  return Flag{std::move(name), std::move(aliases), std::move(usage), FlagKind::Text, std::move(def), required};
}

Flag Switch(std::string name, std::vector<std::string> aliases, std::string usage) {
  return Flag{std::move(name), std::move(aliases), std::move(usage), FlagKind::Switch, "", false};
}

Flag Verbose() { return Switch("verbose", {"v"}, "Print out verbose information."); }

// The options that say how a recording is made.
std::vector<Flag> RecordingFlags() {
  return {
      Text("out", {"o"}, "Specify output wav file. Default value: 'tape.wav'", "tape.wav"),
      Text("machine", {"mt"}, kMachineUsage, "mz-700"),
      Switch("invert-polarity", {"inv"}, "Invert audio polarity. Default value: false"),
  };
}

// The options that describe one tape file made of a binary file.
std::vector<Flag> TapeFileFlags() {
  return {
      Text("file-attrib", {"fa"}, kAttribUsage, "", true),
      Text("file-name", {"fn"}, "Filename for tape file. (Not the input file name)", "", true),
      Text("load-addr", {"la"}, "Address for load.", "", true),
      Text("exec-addr", {"ea"}, "Address that will be jump to when tape loaded. If not specified, will not execute."),
      Text("comment", {"cm"}, "Tape file comment. If not specified, will be blank."),
      Text("in", {"i"}, "Input binary file.", "", true),
      Verbose(),
  };
}

std::vector<Flag> SimpleFlags() {
  std::vector<Flag> flags = RecordingFlags();
  for (Flag& f : TapeFileFlags()) flags.push_back(std::move(f));
  return flags;
}

std::vector<Flag> ToMzfFlags() {
  std::vector<Flag> flags = {
      Text("out", {"o"}, "Output tape image file (.mzf). Override if file exists, create if file not exist.", "", true)};
  for (Flag& f : TapeFileFlags()) flags.push_back(std::move(f));
  return flags;
}

Flag IgnoreNonDisplay() {
  return Switch("ignore-non-disp-char", {"ign"}, "Ignore non-display ASCII characters. (See documentation)");
}

}  // namespace

std::vector<Flag> FromMzfFlags() {
  std::vector<Flag> flags = RecordingFlags();
  flags.push_back(Verbose());
  return flags;
}

cli::Application BuildApplication() {
  std::vector<Flag> simpleFlags = SimpleFlags();
  std::vector<Flag> exampleFlags = simpleFlags;  // the same ten options, then the output file
  exampleFlags.push_back(Text("yaml", {"yml"}, "Output yaml file", "", true));

  cli::Command simple{"simple", {"s"}, "Convert with specified config file", simpleFlags, CmdSimple, {}};
  cli::Command fromYaml{"from-yaml", {"fy"}, "Convert with specified yaml config file",
                        {Text("in", {"i", "y", "yml", "yaml"}, "Input yaml file.", "", true), Verbose()},
                        CmdYamlConfig, {}};
  cli::Command exampleYaml{"example-yaml", {"ey"}, "Generate example yaml config file", exampleFlags,
                           CmdExampleYaml, {}};
  cli::Command mz2ascii{"mz2ascii", {"m2a"}, "",
                        {Text("in", {"i"}, "Input MZ text file.", "", true),
                         Text("out", {"o"}, "Output ASCII text file. Override if file exists, create if file not exist.", "", true),
                         IgnoreNonDisplay(),
                         Switch("use-cr-lf", {"crlf"}, "Convert 0x0D into \\r\\n. (See documentation)")},
                        CmdConvertMZ2ASCII, {}};
  cli::Command ascii2mz{"ascii2mz", {"a2m"}, "",
                        {Text("in", {"i"}, "Input ASCII text file.", "", true),
                         Text("out", {"o"}, "Output MZ text file. Override if file exists, create if file not exist.", "", true),
                         IgnoreNonDisplay(),
                         Switch("ignore-return", {"ir"}, "Ignore \\r (0x0D). (See documentation)")},
                        CmdConvertASCII2MZ, {}};
  cli::Command fromMzf{"from-mzf", {"fm"}, "Convert with specified tape image files (.mzf, .mzt)", FromMzfFlags(),
                       CmdFromMzf, {}, "IMAGE..."};
  cli::Command toMzf{"to-mzf", {"tm"}, "Generate tape image file (.mzf) from binary file", ToMzfFlags(), CmdToMzf, {}};
  cli::Command convertAscii{"convert-ascii", {"ca"}, "convert text file between MZ-700 ASCII and standard ASCII",
                            {}, nullptr, {mz2ascii, ascii2mz}};

  cli::Application app;
  app.name = "reelcast";
  app.usage = "Convert binary file into SHARP MZ-700 Tape wave file.";
  app.version = "v0.1.0";
  app.description = "A simple convert program for converting binary file into SHARP MZ-700 Tape wave file.";
  app.commands = {simple, fromYaml, exampleYaml, convertAscii, fromMzf, toMzf};
  app.enableBashCompletion = true;
  return app;
}

}  // namespace cmd
