#!/usr/bin/zsh -f
# What an interactive zsh offers when Tab is pressed at the end of a line:
#   zsh-complete.zsh FOLDER LINE OUT
# FOLDER (on fpath) holds the completion; each word compadd adds is written
# to OUT, and printed sorted once the shell is done.
zmodload zsh/zpty || exit 2
folder=$1 line=$2 out=$3
: >$out
waitFor() {
  local i
  for i in {1..400}; do
    grep -qx -- $1 $out && return 0
    sleep 0.05
  done
  return 1
}
zpty shell zsh -f -i
zpty -w shell "PROMPT='' RPROMPT=''; fpath=(${(q)folder} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w shell "zstyle ':completion:*' menu no; zstyle ':completion:*' list-prompt ''"
# Every match goes to OUT as well as to the shell.
zpty -w shell "compadd() { local -a found; builtin compadd -O found \"\$@\"; (( \$#found )) && print -rl -- \$found >>${(q)out}; builtin compadd \"\$@\" }"
zpty -w shell "print -r -- '<ready>' >>${(q)out}"
waitFor '<ready>' || { print -u2 "zsh did not start"; exit 1; }
: >$out
zpty -n -w shell "$line"$'\t'
# The line is emptied after the Tab has been handled; then a marker ends it.
zpty -n -w shell $'\C-u'"print -r -- '<done>' >>${(q)out}"$'\n'
waitFor '<done>' || { print -u2 "zsh did not complete"; exit 1; }
zpty -d shell
grep -vx -- '<done>' $out | sort -u
