#!/usr/bin/env bash
# Runs every fuzzer of a fuzz build for a bounded time: run.sh BUILD_DIR SECONDS
echo "no fuzzers yet"
