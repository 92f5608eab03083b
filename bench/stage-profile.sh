#!/bin/bash
# Per-stage cost of one factory program as a multiple of juce::dsp::Reverb, from a perf profile of
# quarrick-bench, run on one CPU. Usage: bench/stage-profile.sh [BUILD_DIR [CPU]]; QUARRICK_NO_AVX2=1
# profiles the SSE2 kernels.
build=${1:-build}; cpu=${2:-0}
command -v perf > /dev/null || { echo "perf is not installed (Debian package linux-perf)"; exit 1; }
data=$(mktemp /tmp/stageprof.XXXXXX)
taskset -c "$cpu" perf record -o "$data" "$build/bench/quarrick-bench" --seconds 1 --runs 2 > /dev/null 2>&1
perf report -i "$data" --no-children --sort symbol 2>/dev/null | grep -v "^#" | grep "quarrick::\|juce::dsp::Reverb" | grep -v makeDemo | python3 -c "
import sys,re
rows=[]
for l in sys.stdin:
    m=re.match(r'\s*([\d.]+)%\s+\[\.\]\s+(.*?)\s{2,}',l)
    if m: rows.append((float(m.group(1)),m.group(2)))
y=[p for p,n in rows if n.startswith('juce::dsp::Reverb')][0]
tot=0
for p,n in rows:
    if n.startswith('juce'): continue
    r=p/8/y; tot+=r
    if r>0.01: print('%.3f  %s'%(r,n[:90]))
print('total x juce::dsp::Reverb: %.2f (8 programs averaged)'%tot)
"
rm -f "$data"
