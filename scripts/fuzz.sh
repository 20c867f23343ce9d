#!/usr/bin/env bash
# Fuzzes the SNMP reply decoder with libFuzzer for the given number of seconds
# (default 600). Only the codec sources are compiled, with clang and the
# address and undefined-behaviour sanitizers; the seeds are replies captured
# from snmpsimd (fuzz/corpus), copied to a working corpus so the committed one
# stays as it is. Crashing inputs are left beside the working corpus.
#
#   scripts/fuzz.sh [seconds]        FUZZ_DIR=... to choose the working folder
set -euo pipefail

seconds="${1:-600}"
root="$(cd "$(dirname "$0")/.." && pwd)"
work="${FUZZ_DIR:-$root/build-fuzz}"
cxx="${FUZZ_CXX:-clang++-14}"

bash "$root/scripts/install-deps.sh" --fuzz
mkdir -p "$work/corpus"
"$cxx" -std=c++20 -g -O1 -Wall -Wextra \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/snmp/ber_reader.cpp" "$root/snmp/ber_writer.cpp" "$root/snmp/snmp_message.cpp" \
    "$root/fuzz/reply_decoder_fuzz.cpp" \
    -o "$work/reply_decoder_fuzz"

cp -n "$root"/fuzz/corpus/* "$work/corpus/" 2>/dev/null || true

# Replies longer than the client's 8192-byte receive buffer never reach the decoder.
exec "$work/reply_decoder_fuzz" \
    -max_total_time="$seconds" \
    -max_len=8192 \
    -timeout=10 \
    -print_final_stats=1 \
    -artifact_prefix="$work/" \
    "$work/corpus"
