#!/bin/bash
# Runs a Windows GoogleTest program under Wine once for all its cases.
#   run-gtest-program.sh REPORT.xml WINE-RUN ARCH PROGRAM [ARGS...]
# The report is written beside the program's own exit code; a program that dies
# before writing it leaves none, and ./test then counts the program as one failure.
set -u
report=$1; wine=$2; arch=$3; program=$4; shift 4
rm -f "$report"
cd "$(dirname "$report")" || exit 1
exec "$wine" "$arch" "$program" --gtest_output="xml:$(basename "$report")" "$@"
