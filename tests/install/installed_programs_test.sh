#!/usr/bin/env bash
# Installs the build under a temporary prefix and checks that the installed
# programs find their libraries through their run path: the panel, refused by
# a simulator without controller 0, must end with the library's code (-1 as
# 255), not with a loader failure (1).
set -u
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "install failed"; exit 1; }
for f in bin/axispanel bin/stickjog bin/zqtrace lib/libZQAPI32.so lib/libZQDLG32.so \
         share/applications/axispanel.desktop share/applications/stickjog.desktop; do
  [ -e "$prefix/$f" ] || { echo "missing $f"; exit 1; }
done
printf '[controller 1]\naxes = 0\n' > "$prefix/cards.ini"
env -u ZQAPI32_LIBRARY -u ZQDLG32_LIBRARY ZQSIM_CONFIG="$prefix/cards.ini" AXISPANEL_UNATTENDED=1 \
  QT_QPA_PLATFORM=offscreen "$prefix/bin/axispanel" 2>"$prefix/err.txt"
status=$?
if [ "$status" -ne 255 ]; then
  echo "installed axispanel ended with $status:"; cat "$prefix/err.txt"; exit 1
fi
# zqtrace beside them, on the installed library's simulator.
env -u ZQAPI32_LIBRARY -u ZQSIM_CONFIG "$prefix/bin/zqtrace" --controller 0 --axis 1 --distance 1000 \
  --csv "$prefix/trace.csv" >"$prefix/out.txt" 2>&1
status=$?
if [ "$status" -ne 0 ] || ! head -1 "$prefix/trace.csv" | grep -q '^time_s,command_counts,'; then
  echo "installed zqtrace ended with $status:"; cat "$prefix/out.txt"; exit 1
fi
echo "2 passed, 0 failed"
