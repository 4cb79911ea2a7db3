#!/usr/bin/env python3
# Temporary: regenerates the weak link scaffolding while subsystems are written in parallel.
import re, glob, os
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
out = ['#pragma GCC diagnostic ignored "-Wunused-parameter"', '// Temporary link scaffolding while the subsystems are written in parallel.',
#pragma GCC diagnostic ignored "-Wunused-parameter"
       '// Every routine here is weak: the real one replaces it.  Removed before release.',
       '#include <cstdio>', '#include <cstdlib>']
hdrs = sorted(glob.glob(os.path.join(ROOT,'src/*/*.h')))
hdrs = [h for h in hdrs if '/platform/' not in h and not h.endswith('short_str.h')]
for h in hdrs:
    out.append('#include "%s"' % os.path.relpath(h, os.path.join(ROOT,'src')))
out.append('[[noreturn]] static void scaffold_missing(const char* name) { std::fprintf(stderr, "not built yet: %s\\n", name); std::abort(); }')
pat = re.compile(r'^(\[\[noreturn\]\] )?([A-Za-z_][\w:<>]*[&*]?) ([a-z_][a-z0-9_]*)\((.*)\);\s*(//.*)?$')
seen=set()
for h in hdrs:
    for line in open(h):
        m = pat.match(line.rstrip('\n'))
        if not m: continue
        nr, ret, name, args = m.group(1), m.group(2), m.group(3), m.group(4)
        if ret in ('return','using','inline','static','constexpr'): continue
        # strip default args
        args2 = re.sub(r'\s*=\s*[^,)]*', '', args)
        key=(name,args2)
        if key in seen: continue
        seen.add(key)
        out.append('__attribute__((weak)) %s %s(%s) { scaffold_missing("%s"); }' % (ret, name, args2, name))
open(os.path.join(ROOT,'src/runtime/zz_scaffold.cpp'),'w').write('\n'.join(out)+'\n')
print(len(seen))
