# Bash completion for reelcast: commands, subcommands and option names.
# Load it with `source completion/reelcast.bash` (or copy it to /etc/bash_completion.d/).
# The program lists its own candidates when its last argument is --generate-bash-completion.

_reelcast() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prog=${COMP_WORDS[0]}
  [[ $prog == "~/"* ]] && prog=$HOME/${prog#"~/"}

  # The words typed so far, without the program name and the word being completed; a word
  # that begins with "-" goes along, so that the program offers the options it may start.
  local -a args=("${COMP_WORDS[@]:1:COMP_CWORD-1}")
  [[ $cur == -* ]] && args+=("$cur")

  local -a candidates=()
  local line
  while IFS= read -r line; do
    # After an option that takes a value, the program sees that option last and offers
    # options again; only offer options when the current word asks for one.
    [[ $line == -* && $cur != -* ]] && continue
    [[ -n $line ]] && candidates+=("$line")
  done < <(command "$prog" "${args[@]}" --generate-bash-completion </dev/null 2>/dev/null)

  COMPREPLY=()
  local word
  while IFS= read -r word; do
    COMPREPLY+=("$word")
  done < <(compgen -W "${candidates[*]}" -- "$cur")
}

# With no candidate (an option's value, an input file), bash falls back to file names.
complete -o default -F _reelcast reelcast
