#!/bin/sh
# Makes this Mac match a plan, for the person at it. A device-management tool runs it as root;
# it passes kelvano's exit code through: 0 the Mac matches the plan, 1 something failed, 2 the
# plan or an argument is wrong. 75 when nobody is logged in: there is no one to set the Mac up
# for yet, so run it again later. Standard output is kelvano's JSON, one object a line.
#
#   KELVANO  the program (default /usr/local/bin/kelvano; brannock for a Java plan)
#   PLAN     the plan file (default /Library/Application Support/Kelvano/plan.toml)
# Further arguments go to `plan apply` (--dry-run, say).
set -u
KELVANO=${KELVANO:-/usr/local/bin/kelvano}
PLAN=${PLAN:-"/Library/Application Support/Kelvano/plan.toml"}
CONSOLE=${KELVANO_CONSOLE:-/dev/console}

# The person at the Mac owns the console; root (or the setup assistant's account) owns it while
# nobody is logged in.
if [ "$(uname)" = Darwin ]; then
    console_user=$(stat -f %Su "$CONSOLE")
else
    console_user=$(stat -c %U "$CONSOLE")
fi
case "$console_user" in
"" | root | _mbsetupuser | loginwindow)
    echo "Nobody is logged in at this Mac, so there is no one to set it up for yet; run this again later." >&2
    exit 75
    ;;
esac
exec "$KELVANO" plan apply "$PLAN" --user "$console_user" --json "$@"
