#!/usr/bin/env bash
# Every home and limit switch pin of zqmotion in a HAL file is driven by a
# debounce filter (dbounce), as LinuxCNC configurations wire them: a bouncing
# contact must not end a back-off in one period and trip the axis again.
#   switch_debounce_test.sh HALDIR
set -u
failed=0
passed=0
fail() { echo "$*"; failed=$((failed + 1)); }

while IFS= read -r hal; do
  text=$(sed 's/#.*//' "$hal")
  filters=$(grep -o 'loadrt dbounce names=[^ ]*' <<<"$text" | sed 's/.*names=//' | tr ',' '\n')
  pins=$(grep -oE '[A-Za-z0-9_.-]+\.axis\.[0-9]+\.(home-sw|pos-lim-sw|neg-lim-sw)' <<<"$text" | sort -u)
  [ -z "$pins" ] && continue
  before=$failed
  for pin in $pins; do
    # The net that reads the pin, and who writes that signal.
    line=$(grep -E "^net [^ ]+ .*[ ]${pin//./\\.}( |$)" <<<"$text" | head -1)
    writer=$(awk '{ for (i = 3; i <= NF; ++i) if ($i == "=>") { print $(i - 1); exit } }' <<<"$line")
    filter=${writer%.out}
    if [ -z "$line" ]; then
      fail "$hal: $pin is not netted"
    elif [ "$writer" = "$filter" ] || ! grep -qxF "$filter" <<<"$filters"; then
      fail "$hal: $pin is driven by ${writer:-nothing}, not by a dbounce filter"
    fi
  done
  [ "$failed" -eq "$before" ] && passed=$((passed + 1))
done < <(find "$1" -name '*.hal' | sort)

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
