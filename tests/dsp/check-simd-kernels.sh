#!/usr/bin/env bash
# The AVX2 kernel files are compiled with -mavx2 beside baseline code. Checks that none of their
# code can stand in for baseline code: (1) every function an AVX2 object exports (weak or global) is
# a template instantiated for an xsimd instruction set above the baseline (AVX2, or the SSE4.2
# quads beside it), which baseline code cannot instantiate, so the linker never picks an AVX2 copy
# of an inline function the baseline also uses; (2) in the linked binary, every function with
# VEX-encoded instructions is such an instantiation.
# Usage: check-simd-kernels.sh BINARY OBJECT...   (objects not named *Avx2.cpp.o are ignored)
set -euo pipefail
binary=$1; shift
status=0
wideArch='xsimd::(sse3|ssse3|sse4_1|sse4_2|avx|avx2|fma3)\b'

checked=0
for object in "$@"; do
    case "$object" in *Avx2.cpp.o|*Avx2.cpp.obj) ;; *) continue ;; esac
    checked=$((checked + 1))
    # Defined code that other objects can bind to: T (global), W (weak), u (unique).
    bad=$(nm -C --defined-only "$object" | awk '$2 ~ /^[TWu]$/ { $1 = ""; $2 = ""; print substr($0, 3) }' | grep -v -E "$wideArch" || true)
    if [ -n "$bad" ]; then
        echo "$object exports code not tied to AVX2:"; echo "$bad" | head -n 20; status=1
    fi
done
if [ "$checked" = 0 ]; then
    echo "no AVX2 kernel objects given"; exit 1
fi

# Functions in the binary whose code has VEX-encoded instructions (v-prefixed mnemonics, ymm registers).
vex=$(objdump -d -C --no-show-raw-insn "$binary" | awk '
    /^[0-9a-f]+ <.*>:$/ { name = substr($0, index($0, "<") + 1); name = substr(name, 1, length(name) - 2); next }
    /^ +[0-9a-f]+:\t/ { split($0, f, "\t"); insn = f[2]; sub(/<.*/, "", insn); if (insn ~ /^v[a-z]/ || insn ~ /%ymm/) vexIn[name] = 1 }
    END { for (n in vexIn) print n }')
bad=$(echo "$vex" | grep -v '^$' | grep -v -E "$wideArch" || true)
if [ -n "$bad" ]; then
    echo "$binary has VEX-encoded code outside the AVX2 kernels:"; echo "$bad" | head -n 20; status=1
fi
echo "$checked AVX2 objects, $(echo "$vex" | grep -c -E "$wideArch") AVX2 functions in $(basename "$binary")"
exit $status
