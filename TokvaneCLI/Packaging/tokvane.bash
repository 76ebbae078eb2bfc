# bash completion for tokvane(1).

_tokvane() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="report status share open refresh help"
  if [[ $COMP_CWORD -eq 1 ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
    return
  fi
  local words=""
  case ${COMP_WORDS[1]} in
    report)
      case $prev in
        --since | --until) words="1d 7d 30d 90d" ;;
        --provider) words="claude codex grok cursor" ;;
        --format) words="table json csv" ;;
        --machines) words="this all" ;;
        *) words="daily weekly monthly models sessions machines --since --until --provider --format --machines --help" ;;
      esac
      ;;
    status)
      case $prev in
        --format) words="plain waybar i3blocks json" ;;
        *) words="--format --follow --help" ;;
      esac
      ;;
    share)
      case $prev in
        --folder)
          mapfile -t COMPREPLY < <(compgen -d -- "$cur")
          return
          ;;
        --name) return ;;
        *) words="on off --folder --name --help" ;;
      esac
      ;;
    help) [[ $COMP_CWORD -eq 2 ]] && words=$commands ;;
    open | refresh) words="--help" ;;
  esac
  mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}

complete -F _tokvane tokvane
