#!/usr/bin/env bash
# The names of zqmotion's pins, parameters and function as the component
# makes them (its "%s.…" formats) against their users: every one a HAL file
# in hal/ names exists, and the manual page lists every one.
#   component_names_test.sh HALDIR
set -u
dir=$1
failed=0
passed=0
fail() { echo "$*"; failed=$((failed + 1)); }

# As NAME.axis.N.pin and NAME.pin.
names=$(grep -o '"%s\.[^"]*"' "$dir/zqmotion.c" | tr -d '"' | sed 's/^%s\./NAME./; s/\.%d\./.N./' | grep -v '%s$')
# The builder's parameters are made from one list of names in the block's header.
settings=$(sed -n '/#define ZQM_SETTING_NAMES/,/}/p' "$dir/../motion_core/zqmotion_block.h" | grep -o '"[a-z-]\+"' | tr -d '"' |
  sed 's/^/NAME.axis.N./')
[ -n "$settings" ] || { echo "no setting names found in motion_core/zqmotion_block.h"; exit 1; }
names=$(printf '%s\n%s\n' "$names" "$settings" | sort -u)
[ -n "$names" ] || { echo "no names found in $dir/zqmotion.c"; exit 1; }

while IFS= read -r hal; do
  before=$failed
  for instance in $(sed -n 's/^loadrt zqmotion .*names=\([^ ]*\).*/\1/p' "$hal" | tr ',' ' '); do
    for used in $(sed 's/#.*//' "$hal" | grep -o "\b$instance\.[A-Za-z0-9_.-]*" | sort -u); do
      generic=$(sed "s/^$instance\./NAME./; s/\.axis\.[0-9]*\./.axis.N./" <<<"$used")
      grep -qxF "$generic" <<<"$names" || fail "$hal: $used is not a name of zqmotion"
    done
  done
  [ "$failed" -eq "$before" ] && passed=$((passed + 1))
done < <(find "$dir" -name '*.hal' | sort)

# The page writes them as \fIname\fB.axis.\fIN\fB.pos\-cmd.
listed=$(sed 's/\\f[BIR]//g; s/\\-/-/g' "$dir/zqmotion.9" | grep -o '\bname\.[A-Za-z0-9_.-]*[A-Za-z0-9]' | sed 's/^name\./NAME./' | sort -u)
before=$failed
for name in $names; do
  grep -qxF "$name" <<<"$listed" || fail "zqmotion.9 does not list ${name}"
done
[ "$failed" -eq "$before" ] && passed=$((passed + 1))

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
