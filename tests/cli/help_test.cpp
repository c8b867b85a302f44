// The generated help texts, byte for byte, one per kind: application, group, command.
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/fake_app.h"

namespace {

// The switch goes last, so it is read at the level the words lead to; with no words that is the
// application. Taking the words by value lets the function append to its own copy.
std::string helpOf(std::vector<std::string> words) {
  cli_test::FakeApp fake;
  words.push_back("--help");
  return fake.Run(words).out;
}

// The second column starts two spaces after the longest entry: "remote, r" has 9 characters, so
// "pack, p" with 7 is followed by 4 spaces. The description breaks before "machines", which would
// have stretched its line to 82 columns.
TEST(HelpText, ApplicationHelp) {
  EXPECT_EQ(helpOf({}),
            "NAME:\n"
            "   toolbox - Packs and ships folders.\n"
            "\n"
            "USAGE:\n"
            "   tb [global options] command [command options] [arguments...]\n"
            "\n"
            "VERSION:\n"
            "   1.2.3\n"
            "\n"
            "DESCRIPTION:\n"
            "   A toolbox for packing folders into archives and sending them to remote\n"
            "   machines over the network.\n"
            "\n"
            "COMMANDS:\n"
            "   pack, p    Pack files into one archive\n"
            "   remote, r  Manage the remotes\n"
            "   help, h    Shows a list of commands or help for one command\n"
            "\n"
            "GLOBAL OPTIONS:\n"
            "   --help, -h     show help\n"
            "   --version, -v  print the version\n");
}

// The alias "r" leads to the full name in the title and usage. A command without a help text ends
// right after its names, with no padding, and the help command follows the declared ones.
TEST(HelpText, GroupHelp) {
  EXPECT_EQ(helpOf({"r"}),
            "NAME:\n"
            "   tb remote - Manage the remotes\n"
            "\n"
            "USAGE:\n"
            "   tb remote command [command options] [arguments...]\n"
            "\n"
            "COMMANDS:\n"
            "   add, a      Add a remote\n"
            "   remove, rm\n"
            "   help, h     Shows a list of commands or help for one command\n"
            "\n"
            "OPTIONS:\n"
            "   --help, -h  show help\n");
}

// The text column is 30 wide: 3 of indent, 25 for "--exclude value, -x value" and 2 of gap. The
// longer name lists of level and source do not widen it. A default appears in quotes after the
// text, for a text of several lines at the end of its last line.
TEST(HelpText, CommandHelp) {
  // Long names push their text to the next line; a text of several lines stands as written.
  EXPECT_EQ(helpOf({"pack"}),
            "NAME:\n"
            "   tb pack - Pack files into one archive\n"
            "\n"
            "USAGE:\n"
            "   tb pack [command options] [arguments...]\n"
            "\n"
            "OPTIONS:\n"
            "   --output value, -o value   Where to write the archive (default: \"out.tar\")\n"
            "   --level value, -l value, --lvl value\n"
            "                              Compression level\n"
            "   --source value, -s value, --src value, --from value\n"
            "                              Folder to pack\n"
            "   --dry-run, -n              Only list what would be packed\n"
            "   --note value, -m value     A note stored with the archive.\n"
            "\tKept as it stands:\n"
            "\t\tno wrap (default: \"none\")\n"
            "   --exclude value, -x value  Patterns of file names to leave out of the\n"
            "                              archive, matched against the whole path\n"
            "   --verbose, -v              Print every file\n"
            "   --help, -h                 show help\n");
}

// Without a help text the title is the bare command path, with no dash after it.
TEST(HelpText, ACommandsDeclaredArgumentsStandInItsUsageLine) {
  EXPECT_EQ(helpOf({"r", "rm"}),
            "NAME:\n"
            "   tb remote remove\n"
            "\n"
            "USAGE:\n"
            "   tb remote remove [command options] [REMOTE...]\n"
            "\n"
            "OPTIONS:\n"
            "   --name value, -n value  Remote name\n"
            "   --help, -h              show help\n");
}

}  // namespace
