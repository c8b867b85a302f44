# Bash completion for reelcast: commands, subcommands, option names, option values (machines,
# tape formats, sample widths and rates) and file names of the kind each place takes.
# Load it with `source completion/reelcast.bash` (or copy it to /etc/bash_completion.d/).
# The program lists its own candidates when its last argument is --generate-bash-completion;
# a line ":files KIND..." asks for directories and the files whose names end in a KIND.

# Directories and the files under `cur` whose names end in one of the kinds (any file when no
# kind is given), case aside.
_reelcast_files() {
  local cur=$1
  shift
  compopt -o filenames 2>/dev/null
  local name kind lower
  while IFS= read -r name; do
    if [[ -d $name ]]; then
      COMPREPLY+=("$name")
      continue
    fi
    (($# == 0)) && { COMPREPLY+=("$name"); continue; }
    lower=${name,,}
    for kind; do
      if [[ $lower == *"${kind,,}" ]]; then
        COMPREPLY+=("$name")
        break
      fi
    done
  done < <(compgen -f -- "$cur")
}

_reelcast() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prog=${COMP_WORDS[0]}
  [[ $prog == "~/"* ]] && prog=$HOME/${prog#"~/"}

  # The words typed so far without the program name, the word being completed last (empty at
  # the start of a word), so that the program sees which option, if any, it is the value of.
  local -a args=("${COMP_WORDS[@]:1:COMP_CWORD-1}" "$cur")

  local -a candidates=() kinds=()
  local line files=0
  while IFS= read -r line; do
    if [[ $line == ":files"* ]]; then
      files=1
      read -ra kinds <<<"${line#:files}"
      continue
    fi
    # Options only when the current word asks for one.
    [[ $line == -* && $cur != -* ]] && continue
    [[ -n $line ]] && candidates+=("$line")
  done < <(command "$prog" "${args[@]}" --generate-bash-completion </dev/null 2>/dev/null)

  COMPREPLY=()
  if ((files)); then
    compopt +o default 2>/dev/null
    _reelcast_files "$cur" "${kinds[@]}"
    return
  fi
  local word
  while IFS= read -r word; do
    COMPREPLY+=("$word")
  done < <(compgen -W "${candidates[*]}" -- "$cur")
}

# With no candidate (an option's value, an input file), bash falls back to file names.
complete -o default -F _reelcast reelcast
