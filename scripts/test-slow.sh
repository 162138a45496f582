#!/usr/bin/env bash
# The slow cases the default test run leaves out (GoogleTest's DISABLED_ tests): archives over
# 4 GiB (sparse), more than 65,535 entries made by Python and 7-Zip, a member of over 4 GiB of zeros
# written by zip to a pipe and read by zipkit from one. Run by .ci/run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh debug
build/debug/tests/tools/tools_tests --gtest_also_run_disabled_tests --gtest_filter='*DISABLED_*'
