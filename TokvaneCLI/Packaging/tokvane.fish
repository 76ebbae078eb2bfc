# fish completion for tokvane(1).

set -l commands report status share open refresh help
complete -c tokvane -f
complete -c tokvane -n "not __fish_seen_subcommand_from $commands" -a report -d "Token use and cost from the ledger"
complete -c tokvane -n "not __fish_seen_subcommand_from $commands" -a status -d "The status item's text, tooltip and class"
complete -c tokvane -n "not __fish_seen_subcommand_from $commands" -a share -d "Share usage with your other machines, or stop"
complete -c tokvane -n "not __fish_seen_subcommand_from $commands" -a open -d "Show the popover of the running tray program"
complete -c tokvane -n "not __fish_seen_subcommand_from $commands" -a refresh -d "Ask the running tray program for live limits now"
complete -c tokvane -n "not __fish_seen_subcommand_from $commands" -a help -d "The help of a command"
complete -c tokvane -n "not __fish_seen_subcommand_from $commands" -l help -d "The help"
complete -c tokvane -n "not __fish_seen_subcommand_from $commands" -l version -d "The version"

complete -c tokvane -n "__fish_seen_subcommand_from report" -a "daily weekly monthly models sessions machines"
complete -c tokvane -n "__fish_seen_subcommand_from report" -l since -x -a "1d 7d 30d 90d" -d "The first day (YYYY-MM-DD, or Nd)"
complete -c tokvane -n "__fish_seen_subcommand_from report" -l until -x -a "1d 7d 30d 90d" -d "The last day (YYYY-MM-DD, or Nd)"
complete -c tokvane -n "__fish_seen_subcommand_from report" -l provider -x -a "claude codex grok cursor" -d "Only this provider"
complete -c tokvane -n "__fish_seen_subcommand_from report" -l format -x -a "table json csv" -d "The output format"
complete -c tokvane -n "__fish_seen_subcommand_from report" -l machines -x -a "this all" -d "This machine, or every machine sharing its usage"

complete -c tokvane -n "__fish_seen_subcommand_from status" -l format -x -a "plain waybar i3blocks json" -d "The output format"
complete -c tokvane -n "__fish_seen_subcommand_from status" -l follow -d "A new line at each change"

complete -c tokvane -n "__fish_seen_subcommand_from share; and not __fish_seen_subcommand_from on off" -a "on off"
complete -c tokvane -n "__fish_seen_subcommand_from share" -l folder -x -a "(__fish_complete_directories)" -d "The shared folder"
complete -c tokvane -n "__fish_seen_subcommand_from share" -l name -x -d "This machine's name in the folder"

complete -c tokvane -n "__fish_seen_subcommand_from help" -a "$commands"
complete -c tokvane -n "__fish_seen_subcommand_from report status share open refresh" -l help -d "The help of the command"
