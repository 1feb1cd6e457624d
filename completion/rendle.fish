# fish completion for rendle: its options, the words of --follow=, nothing
# where a number is due, and file names otherwise (fish's default for
# operands). -x marks an option whose argument is not a file name.

complete -c rendle -s c -l bytes -x -d 'Output the last K bytes; +K from the Kth on'
complete -c rendle -s f -d 'Output appended data as the file grows'
complete -c rendle -l follow -f -a 'name descriptor' -d 'Output appended data as the file grows'
complete -c rendle -s F -d 'Same as --follow=name --retry'
complete -c rendle -s n -l lines -x -d 'Output the last K lines; +K from the Kth on'
complete -c rendle -l max-unchanged-stats -x -d 'With --follow=name, idle polls before the name is checked'
complete -c rendle -l pid -x -d 'With -f, end once process PID has died'
complete -c rendle -s q -l quiet -d 'Never output headers giving file names'
complete -c rendle -l silent -d 'Never output headers giving file names'
complete -c rendle -l retry -d 'Keep trying to open a file if it is inaccessible'
complete -c rendle -s s -l sleep-interval -x -d 'With -f, sleep about N seconds between polls'
complete -c rendle -s v -l verbose -d 'Always output headers giving file names'
complete -c rendle -l help -d 'Display a help text and exit'
complete -c rendle -l version -d 'Output version information and exit'
