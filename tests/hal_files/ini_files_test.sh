#!/usr/bin/env bash
# Every [SECTION]KEY a HAL file names is in the INI file of the same name
# beside it, as halcmd -i needs to load it, and is a number (every one goes to
# setp or loadrt); every key of the INI file is used by the HAL file. A HAL
# file without an INI file names none.
#   ini_files_test.sh HALDIR
set -u
number='^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$'
failed=0
passed=0
fail() { echo "$*"; failed=$((failed + 1)); }

while IFS= read -r hal; do
  ini=${hal%.hal}.ini
  # What halcmd replaces: [SECTION]KEY outside comments.
  refs=$(sed 's/#.*//' "$hal" | grep -o '\[[A-Za-z0-9_]*\][A-Za-z0-9_.-]*' | sort -u)
  if [ ! -e "$ini" ]; then
    if [ -n "$refs" ]; then fail "$hal names INI values but $ini is missing"; else passed=$((passed + 1)); fi
    continue
  fi
  before=$failed
  for ref in $refs; do
    section=${ref%%]*}
    section=${section#[}
    key=${ref#*]}
    if ! value=$(inivar -sec "$section" -var "$key" -ini "$ini" 2>/dev/null); then
      fail "$hal: $ref is not in $ini"
    elif ! [[ $value =~ $number ]]; then
      fail "$ini: [$section]$key = \"$value\" is not a number"
    fi
  done
  # Keys the HAL file does not use would be values that do nothing.
  section=
  while IFS= read -r line; do
    if [[ $line =~ ^\[([A-Za-z0-9_]+)\] ]]; then
      section=${BASH_REMATCH[1]}
    elif [[ $line =~ ^([A-Za-z0-9_]+)[[:space:]]*= ]]; then
      grep -qxF "[$section]${BASH_REMATCH[1]}" <<<"$refs" ||
        fail "$ini: [$section]${BASH_REMATCH[1]} is not used by $hal"
    fi
  done <"$ini"
  [ "$failed" -eq "$before" ] && passed=$((passed + 1))
done < <(find "$1" -name '*.hal' | sort)

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
