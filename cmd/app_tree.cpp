/*
 * Builds the command tree of the program as plain data: small helpers make single options, the
 * list functions combine them for each command, and BuildApplication joins the lists with the
 * action functions. The parser, the help texts and completion work from this data, so an option's
 * name, default, requirement and completion values are declared together. Machine names come from
 * the machine table and several limits and defaults from the job constants, which keeps help,
 * defaults and completion in step with them.
 */
#include "cmd/app_tree.h"

#include <string>
#include <string_view>

#include "cmd/cli_entry.h"
#include "job/output_format.h"
#include "cmd/output_format_options.h"
#include "common/error.h"
#include "sonotrack/format/file_attr.h"
#include "sonotrack/format/machine.h"
#include "sonotrack/format/tape_layout.h"
#include "sonotrack/format/turbo_format.h"
#include "job/config.h"

namespace cmd {

// Starts as an empty application; BuildApplication returns a new value and does not assign this
// one.
cli::Application App;

namespace {

using cli::Flag;
using cli::FlagKind;

// The machine the options default to: the first row of the table.
constexpr std::string_view kDefaultMachine = sonotrack::MACHINES[0].Name;

// The help of a machine option: its first line, then one line per row of the machine table.
std::string MachineUsage(std::string_view firstLine) {
  // The line breaks make the help printer put this text out as it stands instead of wrapping it to
  // the terminal width, so each machine keeps its own line and its tabs.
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
    // The code is padded to two upper-case digits, so 1 becomes "01" and the descriptions line up.
    // The description is appended outside Format, so its text is never read as a format.
    usage += common::Format("\n\t\t%02X ", a.Code) + std::string(a.Description);
  }
  return usage;
}

// Makes an option that takes a value. A default that is not empty is added to the help as
// (default: "..."), while an empty one adds nothing, so the usage text has to say what leaving the
// option out means.
Flag Text(std::string name, std::vector<std::string> aliases, std::string usage,
          std::string def = "", bool required = false) {
  // The values follow the order of Flag's fields. Those after required keep their initial state
  // until WithValues or UnlessJob fills them in.
  return Flag{std::move(name), std::move(aliases), std::move(usage), FlagKind::Text, std::move(def), required};
}

// A switch has no default text and is not required, because leaving it out already means off.
Flag Switch(std::string name, std::vector<std::string> aliases, std::string usage) {
  return Flag{std::move(name), std::move(aliases), std::move(usage), FlagKind::Switch, "", false};
}

// What completion offers for a value.
const std::vector<std::string> kImageFiles = {".mzf", ".mzt", ".m12", ".mzb"};
// Like the lists beside it, this vector is filled during static initialisation, so
// BuildApplication must not be called from a static initialiser in another source file, which may
// run earlier.
const std::vector<std::string> kAudioFiles = {".wav", ".WAV", ".flac", ".aif", ".aiff", ".ogg", ".au", ".w64", ".caf", ".rf64"};
const std::vector<std::string> kJobFiles = {".yaml", ".yml"};

// Sets both completion lists, replacing what the option had; leaving out the second argument
// clears the file endings. The option is taken and returned by value, so a call can be wrapped
// directly around Text.
Flag WithValues(Flag f, std::vector<std::string> values, std::vector<std::string> fileKinds = {}) {
  f.values = std::move(values);
  f.fileKinds = std::move(fileKinds);
  return f;
}

// Copies the names into strings for the completion list, in table order, so a new row in the
// machine table is offered without a change here.
std::vector<std::string> MachineNames() {
  std::vector<std::string> names;
  for (const sonotrack::Machine& m : sonotrack::MACHINES) names.emplace_back(m.Name);
  return names;
}

// Joins the names as in a sentence: rows a, b, c give "a, b or c", two rows give "a or b", and one
// row stands alone. The last separator is chosen when i + 1 equals the table size.
std::string MachineList() {
  std::string list;
  for (size_t i = 0; i < sonotrack::MACHINES.size(); ++i) {
    if (i > 0) list += i + 1 == sonotrack::MACHINES.size() ? " or " : ", ";
    list += sonotrack::MACHINES[i].Name;
  }
  return list;
}

// Shared by the commands with the older wording; the newer ones declare their own verbose switch
// with a text that says what is added.
Flag Verbose() { return Switch("verbose", {"v"}, "Print out verbose information."); }

// The options that say how a recording is made.
std::vector<Flag> RecordingFlags() {
  std::vector<Flag> flags = {
      WithValues(Text("out", {"o"}, "Specify output wav file. Default value: 'tape.wav'", "tape.wav"), {}, kAudioFiles),
      WithValues(Text("machine", {"mt"},
                      MachineUsage("Specify machine type. Default value: '" + std::string(kDefaultMachine) + "'."),
                      std::string(kDefaultMachine)),
                 MachineNames()),
      Switch("invert-polarity", {"inv"}, "Invert audio polarity. Default value: false"),
  };
  // The returned vector is a temporary that lives until the loop ends, so its options can be moved
  // out instead of copied.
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

// The recording options come first because the help table lists options in the order of this
// vector.
std::vector<Flag> SimpleFlags() {
  std::vector<Flag> flags = RecordingFlags();
  for (Flag& f : TapeFileFlags()) flags.push_back(std::move(f));
  return flags;
}

// A tape file option of to-mzf, needed unless the tape files come from a job.
Flag UnlessJob(Flag f) {
  // Both fields are needed: CheckRequired looks at requiredUnless first and skips the option when
  // --yaml was given, and otherwise required makes it mandatory. The text must match an option
  // name in the same list; if none matched, the requirement would stand even with a job.
  f.required = true;
  f.requiredUnless = "yaml";
  return f;
}

}  // namespace

// The output stays required with a job too, as it is not wrapped in UnlessJob. So --out with
// --yaml passes the check, while --out alone is refused with file-attrib, file-name, load-addr and
// in named together. The address to start at and the comment are optional either way.
std::vector<Flag> ToMzfFlags() {
  return {
      WithValues(Text("out", {"o"},
                      "Required. The tape image to write, created or emptied; - writes it to standard output.", "",
                      true),
                 {}, kImageFiles),
      WithValues(Text("yaml", {"y"},
                      "A job file: every tape file it would record goes into the image, one after another. "
                      "The options below do not apply then."),
                 {}, kJobFiles),
      UnlessJob(Text("file-attrib", {"fa"},
                     "Required unless --yaml is given. The file attribute, two hexadecimal digits, 00 to FF: "
                     "01 machine code program, 02 MZ-80 BASIC program, 03 MZ-80 data, 04 MZ-700 data, "
                     "05 MZ-700 BASIC program.")),
      UnlessJob(Text("file-name", {"fn"},
                     "Required unless --yaml is given. The name in the tape header (not the input file's name), "
                     "at most 16 characters.")),
      UnlessJob(Text("load-addr", {"la"},
                     "Required unless --yaml is given. The address the machine loads the body at.")),
      Text("exec-addr", {"ea"},
           "The address the machine jumps to once the file is loaded. Without it, the machine returns to its "
           "monitor."),
      Text("comment", {"cm"}, "The header comment, at most 103 characters. Without it, the comment is empty."),
      UnlessJob(Text("in", {"i"},
                     "Required unless --yaml is given. The body: the bytes of this file, at most 65535; - reads "
                     "standard input.")),
      Switch("verbose", {"v"}, "Also print each tape file's settings."),
  };
}

// Takes over the rate and bits options with their names and completion values, but gives them
// texts and defaults about the WAV sizes shown.
std::vector<Flag> InfoFlags() {
  std::vector<Flag> flags = {
      Switch("json", {}, "Print everything as one JSON document."),
      WithValues(Text("machine", {"mt"}, "The machine whose recording the playing times are of: " + MachineList() + ".",
                      std::string(kDefaultMachine)),
                 MachineNames()),
  };
  for (Flag& f : OutputFormatFlags()) {
    // The other output format options are dropped, as they are not among the options of this
    // command.
    if (f.name == "rate" || f.name == "bits") flags.push_back(std::move(f));
  }
  // These positions count on json and machine being first and second and on OutputFormatFlags
  // giving rate before bits. An option inserted ahead of them, or a change of that order, would
  // put the texts and defaults on the wrong options.
  flags[2].usage = "The sample rate in Hz of the WAV sizes shown, 11025 to 192000.";
  flags[2].defaultValue = "44100";
  flags[3].usage = "The bits per sample of the WAV sizes shown: 8 or 16.";
  flags[3].defaultValue = "16";
  return flags;
}

namespace {

// One definition for both text converters, so the switch has the same names and help in each
// direction.
Flag IgnoreNonDisplay() {
  return Switch("ignore-non-disp-char", {"ign"}, "Ignore non-display ASCII characters. (See documentation)");
}

}  // namespace

// The machine has no default here, unlike in the recording commands: an empty value is what stands
// for recognising it from the pulses, and a default would take that choice away.
std::vector<Flag> VerifyFlags() {
  return {
      WithValues(Text("extract", {"x"},
                      "Write each recovered tape file into this folder as NN-NAME.mzf (a folder per recording when "
                      "there are several)."),
                 {}, {"/"}),
      WithValues(Text("machine", {"mt"},
                      "The machine whose timing to judge the pulses by: " + MachineList() +
                          ". Without it, the machine is recognised from the pulses."),
                 MachineNames()),
      Switch("json", {}, "Print the report as one JSON document."),
      WithValues(Text("plot", {}, "Draw the pulse lengths and the tape over time into this SVG file."), {}, {".svg"}),
      Switch("salvage", {},
             "For a tape file no copy of which passes its checksum, list the bytes of its best reading that are "
             "uncertain and, with --extract, write that reading as NN-NAME.damaged.mzf."),
      Switch("verbose", {"v"}, "Also print every block copy's position, pulse lengths and what went wrong."),
  };
}

// Rate and bits are declared here rather than taken from OutputFormatFlags. Their defaults and the
// rate limits in the help are built from the job constants, so a changed constant shows up in
// both. The level has no default, because leaving it out selects the fixed pair of levels named in
// its text, not a value in dBFS.
std::vector<Flag> FromMzfFlags() {
  return {
      WithValues(Text("out", {"o"},
                      "The WAV file to write, created or emptied; - writes it to standard output, and the lines "
                      "this command prints then go to standard error.",
                      "tape.wav"),
                 {}, kAudioFiles),
      WithValues(Text("machine", {"mt"}, "The machine to record for: " + MachineList() + ".",
                      std::string(kDefaultMachine)),
                 MachineNames()),
      Switch("invert-polarity", {"inv"}, "Invert the signal, for a player or cable that inverts it."),
      WithValues(Text("rate", {"r"},
                      common::Format("The sample rate in Hz, %d to %d.", job::MIN_OUTPUT_RATE, job::MAX_OUTPUT_RATE),
                      std::to_string(job::DEFAULT_SAMPLE_RATE)),
                 CommonRates()),
      WithValues(Text("bits", {}, "Bits per sample: 8 (unsigned) or 16.", std::to_string(job::DEFAULT_SAMPLE_BITS)),
                 {"8", "16"}),
      Text("level", {},
           "The peak level in dBFS, -30 to 0. Without it, the levels are 16383 and -16384 (about -6 dBFS)."),
      WithValues(Text("format", {"f"},
                      "The tape format: standard records each block twice behind the machine's own gaps; fast "
                      "records each block once behind gaps of 3 seconds, much shorter, but the machine cannot "
                      "retry a block it misread; turbo records a loader in the fast format, which the machine "
                      "loads and starts by itself, and the tape file behind it at the turbo speed (not for the "
                      "mz-800).",
                      job::DEFAULT_TAPE_FORMAT),
                 LayoutNames()),
      WithValues(Text("turbo-speed", {},
                      common::Format("The speed of the turbo format: %d, %d or %d times the standard speed.",
                                     sonotrack::TURBO_SPEEDS[0], sonotrack::TURBO_SPEEDS[1],
                                     sonotrack::TURBO_SPEEDS[2]),
                      std::to_string(job::DEFAULT_TURBO_SPEED)),
                 TurboSpeedNames()),
      Switch("verbose", {"v"}, "Also print each tape file's header fields."),
  };
}

// Each command is filled in field order: name, aliases, usage, options, action, subcommands, then,
// where it takes arguments, their form in the usage line and the file endings completion offers.
// Empty subcommands make it a leaf, which runs its action.
cli::Application BuildApplication() {
  std::vector<Flag> simpleFlags = SimpleFlags();
  // The copy is taken before the output file is added, so simple does not get the yaml option.
  std::vector<Flag> exampleFlags = simpleFlags;  // the same ten options, then the output file
  // When missing, it is reported as yml, the last of its names longer than one character.
  exampleFlags.push_back(WithValues(Text("yaml", {"yml"}, "Output yaml file", "", true), {}, kJobFiles));

  cli::Command simple{"simple", {"s"}, "Convert with specified config file", simpleFlags, CmdSimple, {}};
  // One option under five names, so -i, -y, --yml and --yaml all fill the value that the action
  // reads as in.
  cli::Command fromYaml{"from-yaml", {"fy"}, "Convert with specified yaml config file",
                        {WithValues(Text("in", {"i", "y", "yml", "yaml"}, "Input yaml file.", "", true), {}, kJobFiles),
                         Verbose()},
                        CmdYamlConfig, {}};
  cli::Command exampleYaml{"example-yaml", {"ey"}, "Generate example yaml config file", exampleFlags,
                           CmdExampleYaml, {}};
  // With an empty usage, the help shows the command's path alone under NAME and leaves the text
  // column of its row blank.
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
  cli::Command fromMzf{"from-mzf", {"fm"},
                       "Record every tape file of tape images (.mzf, .mzt, .m12, .mzb) onto one WAV file; - reads "
                       "an image from standard input",
                       FromMzfFlags(), CmdFromMzf, {}, "IMAGE...", kImageFiles};
  cli::Command toMzf{"to-mzf", {"tm"},
                     "Write a tape image of one binary file, or of every tape file a job would record", ToMzfFlags(),
                     CmdToMzf, {}};
  cli::Command info{"info", {"in"},
                    "Show every tape file of tape images with its header fields, and how long the images play",
                    InfoFlags(), CmdInfo, {}, "IMAGE...", kImageFiles};
  cli::Command checkYaml{"check-yaml", {"cy"},
                         "Check job files without recording them: unknown keys, missing settings and input files",
                         CheckYamlFlags(), CmdCheckYaml, {}, "JOB...", kJobFiles};
  // A group has no action of its own: with subcommands present, the run goes on to the next word
  // and does not look at the action. Both converters are copied in here, so they must be complete
  // before this line.
  cli::Command convertAscii{"convert-ascii", {"ca"}, "convert text file between MZ-700 ASCII and standard ASCII",
                            {}, nullptr, {mz2ascii, ascii2mz}};

  cli::Command verify{"verify", {"vf"}, "Read recordings back and report every tape file on them", VerifyFlags(),
                      CmdVerify, {}, "WAV...", kAudioFiles};

  cli::Application app;
  // The help heading and the version line use this name. Usage lines show the name the program was
  // started under and fall back to this one when there is no argument vector.
  app.name = "reelcast";
  app.usage = "Convert binary file into SHARP MZ-700 Tape wave file.";
  app.version = "v0.1.0";
  app.description = "A simple convert program for converting binary file into SHARP MZ-700 Tape wave file.";
  // The help lists the commands in this order. The braces copy them, so changing one of the local
  // commands after this line has no effect on the application.
  app.commands = {simple, fromYaml, exampleYaml, convertAscii, fromMzf, toMzf, verify, info, checkYaml};
  // Without this, Run would not look for the completion flag at the end of the arguments and would
  // parse it as an ordinary one.
  app.enableBashCompletion = true;
  return app;
}

}  // namespace cmd
