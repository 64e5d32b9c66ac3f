#!/bin/sh
# The simulated phone's own checks: Debian's obexftp and a raw-socket client
# against phonesim on the loopback. Extra arguments go to unittest (-v, -k NAME).
set -e
here=$(cd "$(dirname "$0")" && pwd)
PYTHON=${PHONESIM_PYTHON:-/usr/bin/python3}
export PHONESIM_PYTHON="$PYTHON" PYTHONDONTWRITEBYTECODE=1
cd "$here"
exec "$PYTHON" -m unittest discover -s "$here" -p 'test_*.py' "$@"
