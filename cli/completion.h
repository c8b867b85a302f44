// Shell completion: the candidates the parser prints, one per line, when the last argument is
// "--generate-bash-completion" and the command words have been followed as far as they go.
#pragma once

#include <string>
#include <vector>

#include "cli/app.h"
#include "cli/level.h"

namespace cli {

// The flag that switches a run into completion mode when it is the last argument.
inline constexpr const char* kCompletionFlag = "--generate-bash-completion";

// The first word of the candidate line that asks the shell for file names instead of words: the
// kinds follow, blank-separated (".mzf .mzt"); the shell offers directories and the files whose
// names end in one of them.
inline constexpr const char* kFilesDirective = ":files";

// `level` is the innermost group reached (or the application), `leaf` the command reached in
// it, if any. `line` is the command line after the program name, without the completion flag;
// its last word is the one being completed.
//
// After a word beginning with "-": the option names of the leaf, or of the level when no leaf
// was reached (each level offers its own options only), that begin with the word without its
// dashes and differ from it, of options not given elsewhere on the line, each written with its
// dashes (one-character names left out after "--"). After a text option of the leaf given
// as its own word: the option's values, or the files directive with its file kinds, or nothing.
// Other words of a leaf: the files directive with the leaf's argument kinds if it has any; for
// the help command, the level's commands while no command has been named. Otherwise the names
// and aliases of the level's commands.
std::vector<std::string> Candidates(const Level& level, const Command* leaf,
                                    const std::vector<std::string>& line);

}  // namespace cli
