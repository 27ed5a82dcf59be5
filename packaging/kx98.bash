# bash completion for kx98: subcommands, their options, def's subcommands, the programs of
# run, and file names where a file goes. The options and their values are read from
# `kx98 COMMAND --help` of the kx98 being completed (once a shell, per command), so that they
# are always those of that kx98: "--NAME A|B|C" offers A, B and C; a FILE, DIR, JSON or OUT
# value offers file (or directory) names.

# The options of one command as "--name METAVAR" or "--name" lines, cached: those of the
# help's option lines (up to the description) and of its usage lines ("[--name METAVAR]").
_kx98_options() {
  local kx98=$1 cmd=$2 key help
  key=_kx98_help_${cmd//[^a-z]/_}
  if [[ -z ${!key+set} ]]; then
    help=$("$kx98" "$cmd" --help 2>/dev/null)
    printf -v "$key" '%s' "$({
      grep -E '^ +--' <<<"$help" | sed -E 's/^ +//; s/  .*//; s/, /\n/g'
      grep -oE '\[--[a-z0-9-]+( [A-Z][A-Z.]*)?' <<<"$help" | cut -c2-
    } | sed -E 's/,$//' | sort -u)"
  fi
  printf '%s\n' "${!key}"
}

_kx98() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local kx98=${COMP_WORDS[0]}
  COMPREPLY=()

  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "play record shot run marker def --help --version" -- "$cur")
    return
  fi
  local cmd=${COMP_WORDS[1]} sub="" i words=()
  [[ $cmd == def ]] && sub=${COMP_WORDS[2]}
  # After run's PROGRAM, or after --, the words are the program's: only --marker is offered.
  for ((i = 2; i < COMP_CWORD; i++)); do
    if [[ $cmd == run && ${COMP_WORDS[i]} == @(opening|definit) ]] || [[ ${COMP_WORDS[i]} == -- ]]; then
      mapfile -t COMPREPLY < <(compgen -W "--marker" -- "$cur")
      return
    fi
  done

  if [[ $cmd == def && $COMP_CWORD -eq 2 ]]; then
    mapfile -t COMPREPLY < <(compgen -W "show check diff build set --help" -- "$cur")
    return
  fi

  # The value of the option before the cursor.
  local name meta
  while read -r name meta; do
    [[ -n $name && $name == "$prev" && -n $meta ]] || continue
    case $meta in
      *'|'*) mapfile -t COMPREPLY < <(compgen -W "${meta//|/ }" -- "$cur") ;;
      DIR*) compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -d -- "$cur") ;;
      FILE* | JSON* | OUT*) compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
    esac
    return
  done < <(_kx98_options "$kx98" "$cmd")
  [[ $cmd == def && $prev == @(-o|--base) ]] && {
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return
  }

  if [[ $cur == -* ]]; then
    local opts
    opts=$(_kx98_options "$kx98" "$cmd" | cut -d' ' -f1)
    [[ $cmd == def ]] && opts="--json --defaults --base -o --help"
    mapfile -t COMPREPLY < <(compgen -W "$opts --help" -- "$cur")
    return
  fi

  case $cmd in
    run) mapfile -t COMPREPLY < <(compgen -W "opening definit" -- "$cur") ;;
    record | shot | def)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      ;;
  esac
}

complete -F _kx98 kx98
