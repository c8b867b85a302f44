#include "cmd/app_tree.h"

#include <string>
#include <string_view>

#include "cmd/cli_entry.h"
#include "job/output_format.h"
#include "cmd/output_format_options.h"
#include "common/error.h"
#include "sonotrack/format/file_attr.h"
#include "sonotrack/format/machine.h"

namespace cmd {

cli::Application App;

namespace {

using cli::Flag;
using cli::FlagKind;

// The machine the options default to: the first row of the table.
constexpr std::string_view kDefaultMachine = sonotrack::MACHINES[0].Name;

// The help of a machine option: its first line, then one line per row of the machine table.
std::string MachineUsage(std::string_view firstLine) {
  std::string usage = std::string(firstLine) + "\n\tCan be these value above:";
  for (const sonotrack::Machine& m : sonotrack::MACHINES) usage += "\n\t\t" + std::string(m.Name);
  return usage;
}

// The help of `file-attrib`, one line per row of the attribute table.
std::string AttribUsage() {
  std::string usage =
      "Specify tape file attribute. Default value: '01'.\n"
      "\tCan be the hex value between 00 to ff.\n"
      "\tSHARP official documented attributes:";
  for (const sonotrack::FileAttribute& a : sonotrack::FILE_ATTRIBUTES) {
    usage += common::Format("\n\t\t%02X ", a.Code) + std::string(a.Description);
  }
  return usage;
}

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
  std::vector<Flag> flags = {
      Text("out", {"o"}, "Specify output wav file. Default value: 'tape.wav'", "tape.wav"),
      Text("machine", {"mt"}, MachineUsage("Specify machine type. Default value: '" + std::string(kDefaultMachine) + "'."),
           std::string(kDefaultMachine)),
      Switch("invert-polarity", {"inv"}, "Invert audio polarity. Default value: false"),
  };
  for (Flag& f : OutputFormatFlags()) flags.push_back(std::move(f));
  return flags;
}

// The options that describe one tape file made of a binary file.
std::vector<Flag> TapeFileFlags() {
  return {
      Text("file-attrib", {"fa"}, AttribUsage(), "", true),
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

std::vector<Flag> VerifyFlags() {
  return {
      Text("extract", {"x"}, "Write each recovered tape file into this folder as NN-NAME.mzf (a folder per recording when there are several)."),
      Text("machine", {"mt"}, MachineUsage("Machine whose timing to judge against.\n\tDefault: recognised from the pulses.")),
      Switch("json", {}, "Print the report as one JSON document."),
      Text("plot", {}, "Draw the pulse lengths and the tape over time into this SVG file."),
      Switch("verbose", {"v"}, "Also print every block copy's position, pulse lengths and what went wrong."),
  };
}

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

  cli::Command verify{"verify", {"vf"}, "Read recordings back and report every tape file on them", VerifyFlags(),
                      CmdVerify, {}, "WAV..."};

  cli::Application app;
  app.name = "reelcast";
  app.usage = "Convert binary file into SHARP MZ-700 Tape wave file.";
  app.version = "v0.1.0";
  app.description = "A simple convert program for converting binary file into SHARP MZ-700 Tape wave file.";
  app.commands = {simple, fromYaml, exampleYaml, convertAscii, fromMzf, toMzf, verify};
  app.enableBashCompletion = true;
  return app;
}

}  // namespace cmd
