# bash completion for kx98: subcommands (after help too), their options, def's subcommands and
# set's field paths, the programs of run, and file names where a file goes. The options and their values are read from
# `kx98 COMMAND --help` of the kx98 being completed (once a shell, per command), so that they
# are always those of that kx98: "--NAME A|B|C" offers A, B and C; a FILE, DIR, JSON or OUT
# value offers file (or directory) names.

# The options of one command as "--name METAVAR" or "--name" lines, cached: those of the
# help's option lines (up to the description) and of its usage lines ("[--name METAVAR]"). A
# metavar whose description starts with a list ("gif, webp or apng; ...") becomes "gif|webp|apng".
_kx98_options() {
  local kx98=$1 cmd=$2 key line head desc entry choices
  key=_kx98_help_${cmd//[^a-z]/_}
  if [[ -z ${!key+set} ]]; then
    local out=()
    while IFS= read -r line; do
      if [[ $line =~ ^\ +(--[a-z].*)$ ]]; then
        head=${BASH_REMATCH[1]%%  *}
        desc=${BASH_REMATCH[1]#"$head"}
        desc=${desc#"${desc%%[! ]*}"}
        choices=""
        if [[ $desc =~ ^(([a-z0-9]+,\ )*[a-z0-9]+\ or\ [a-z0-9]+)(\;|$) ]]; then
          choices=${BASH_REMATCH[1]//, /|}
          choices=${choices// or /|}
        fi
        while [[ -n $head ]]; do
          entry=${head%%, *}
          [[ $entry == "$head" ]] && head="" || head=${head#*, }
          [[ -n $choices && $entry =~ ^(--[a-z0-9-]+)\ [A-Z]+$ ]] && entry="${BASH_REMATCH[1]} $choices"
          out+=("$entry")
        done
      fi
      while [[ $line =~ \[(--[a-z0-9-]+( [A-Z][A-Z.]*)?)(.*)$ ]]; do
        out+=("${BASH_REMATCH[1]}")
        line=${BASH_REMATCH[3]}
      done
    done < <("$kx98" "$cmd" --help 2>/dev/null)
    printf -v "$key" '%s' "$(printf '%s\n' "${out[@]}" | sort -u)"
  fi
  printf '%s\n' "${!key}"
}

# The field paths of kx98 def set, as `kx98 def paths` lists them (cached), a part at a time as
# directories are: "ext." first, then "ext.5." and so on, with no space after a part.
_kx98_def_paths() {
  local kx98=$1 cur=$2 path rest part=""
  [[ -n ${_kx98_paths+set} ]] || _kx98_paths=$("$kx98" def paths 2>/dev/null)
  local -A seen=()
  COMPREPLY=()
  while IFS= read -r path; do
    [[ -n $path && $path == "$cur"* ]] || continue
    rest=${path:${#cur}}
    [[ $rest == *.* ]] && path=$cur${rest%%.*}. part=1
    [[ -n ${seen[$path]} ]] && continue
    seen[$path]=1
    COMPREPLY+=("$path")
  done <<<"$_kx98_paths"
  [[ -n $part ]] && compopt -o nospace 2>/dev/null
  return 0
}

_kx98() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local kx98=${COMP_WORDS[0]}
  COMPREPLY=()

  local commands="play record shot run marker def help"
  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
    return
  fi
  local cmd=${COMP_WORDS[1]} i
  if [[ $cmd == help ]]; then
    ((COMP_CWORD == 2)) && mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
    return
  fi
  # After run's PROGRAM, or after --, the words are the program's: only --marker is offered.
  for ((i = 2; i < COMP_CWORD; i++)); do
    if [[ $cmd == run && ${COMP_WORDS[i]} == @(opening|definit) ]] || [[ ${COMP_WORDS[i]} == -- ]]; then
      mapfile -t COMPREPLY < <(compgen -W "--marker" -- "$cur")
      return
    fi
  done

  if [[ $cmd == def && $COMP_CWORD -eq 2 ]]; then
    mapfile -t COMPREPLY < <(compgen -W "show check diff build set paths --help" -- "$cur")
    return
  fi
  # set FILE PATH VALUE...: a file, a field path, then values, of which nothing is known here.
  if [[ $cmd == def && ${COMP_WORDS[2]} == set && $cur != --* ]] && ((COMP_CWORD > 3)); then
    ((COMP_CWORD == 4)) && _kx98_def_paths "$kx98" "$cur"
    return
  fi

  # The value of the option before the cursor.
  local name meta takes_value=""
  while read -r name meta; do
    [[ -n $name && $name == "$prev" && -n $meta ]] || continue
    takes_value=1
    case $meta in
      *'|'*) mapfile -t COMPREPLY < <(compgen -W "${meta//|/ }" -- "$cur") ;;
      DIR*) compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -d -- "$cur") ;;
      FILE* | JSON* | OUT*) compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
      *) continue ;; # a number, a time: nothing to offer, unless another line of it says more
    esac
    return
  done < <(_kx98_options "$kx98" "$cmd")
  [[ -n $takes_value ]] && return
  [[ $cmd == def && $prev == @(-o|--base) ]] && {
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return
  }

  if [[ $cur == -* ]]; then
    local opts
    opts=$(_kx98_options "$kx98" "$cmd" | cut -d' ' -f1 | sort -u)
    [[ $cmd == def ]] && opts="--json --defaults --base -o"
    # An option is taken once (a second one is refused), but for those that collect values.
    local given=" "
    for ((i = 2; i < COMP_CWORD; i++)); do
      [[ ${COMP_WORDS[i]} == @(--key-at|--at)* ]] || given+="${COMP_WORDS[i]%%=*} "
    done
    local left=() opt
    for opt in $opts; do [[ $given == *" $opt "* ]] || left+=("$opt"); done
    mapfile -t COMPREPLY < <(compgen -W "${left[*]} --help" -- "$cur")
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
