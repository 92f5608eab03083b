#!/bin/bash
# Per-stage cost of the factory programs as a multiple of juce::dsp::Reverb, from a perf profile of
# quarrick-bench timing the programs only, run on one CPU. Each subject is charged its share of the
# signal feed, so the total agrees with the "x Reverb" quarrick-bench prints in the same run.
# Usage: bench/stage-profile.sh [BUILD_DIR [CPU [BLOCK]]]; QUARRICK_NO_AVX2=1 profiles the SSE2
# kernels; BLOCK profiles only blocks of that many frames (64 against 512 shows the per-block costs).
build=${1:-build}; cpu=${2:-0}; block=${3:+--block $3}
command -v perf > /dev/null || { echo "perf is not installed (Debian package linux-perf)"; exit 1; }
data=$(mktemp /tmp/stageprof.XXXXXX)
table=$(mktemp /tmp/stageprof.XXXXXX)
taskset -c "$cpu" perf record -o "$data" "$build/bench/quarrick-bench" --programs-only $block --seconds 1 --runs 3 > "$table" 2>/dev/null
perf report -i "$data" --no-children --sort symbol 2>/dev/null | grep -v "^#" | python3 -c "
import sys,re
rows=[]
for l in sys.stdin:
    m=re.match(r'\s*([\d.]+)%\s+\[\.\]\s+(.*?)\s{2,}',l)
    if m: rows.append((float(m.group(1)),m.group(2)))
programs=[l.split() for l in open('$table') if re.match(r'\S.*\s[\d.]+\s+\d+\s+[\d.]+\s+\d+\s+[\d.]+\s+[\d.]+$',l)]
ratios=sorted(float(r[-1]) for r in programs if r[0]!='juce::dsp::Reverb')
subjects=len({' '.join(r[:-6]) for r in programs})   # the yardstick, the programs and the resized one
reverb=sum(p for p,n in rows if n.startswith('juce::dsp::Reverb'))
feed=sum(p for p,n in rows if 'measureConfiguration' in n)/subjects   # the looped signal, inlined there
# The network writes its lines with memmove; the set-up's own copies are few next to those.
ours=[(p,n) for p,n in rows if n.startswith('quarrick::') and 'makeDemo' not in n or n.startswith('juce::FloatVectorOperations') or n.startswith('QuarrickSpace') or n.startswith('__memmove')]
per=reverb+feed
tot=feed/per
for p,n in ours:
    r=p/(subjects-1)/per; tot+=r
    if r>0.01: print('%.3f  %s'%(r,n[:90]))
print('%.3f  the signal feed (as each subject pays it)'%(feed/per))
print('total x juce::dsp::Reverb: %.2f (%d programs averaged); quarrick-bench in the same run: median %.2f, %.2f to %.2f'%(tot,subjects-1,ratios[len(ratios)//2],ratios[0],ratios[-1]))
"
rm -f "$data" "$table"
