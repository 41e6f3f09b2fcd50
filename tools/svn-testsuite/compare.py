#!/usr/bin/env python3
"""Compares the results of Subversion's tests with the two servers.

  compare.py RESULTS KNOWN FILE...

RESULTS holds native/FILE.log and bundled/FILE.log for each FILE; KNOWN lists
the tests known to fail with the bundled server only, "FILE NUMBER REASON" a
line (# starts a comment). Prints the counts of each file, every test that
passes with the native server and not with the bundled one, the native
server's own failures, and exits with 1 when a test that fails with the
bundled server only is not on KNOWN, or when a file's run gave no results or
timed out.
"""
import re
import sys

RESULT = re.compile(r'^(PASS|FAIL|XFAIL|XPASS|SKIP):\s+(\S+)\s+(\d+):\s?(.*)$')
TIMED_OUT = 'svn-testsuite: TIMED OUT'


def timed_out(path):
    try:
        with open(path, encoding='utf-8', errors='replace') as f:
            return any(line.startswith(TIMED_OUT) for line in f)
    except OSError:
        return False


def results(path):
    """{number: (outcome, description)} of one file's output."""
    found = {}
    try:
        with open(path, encoding='utf-8', errors='replace') as f:
            for line in f:
                m = RESULT.match(line.rstrip('\n'))
                if m:
                    found[int(m.group(3))] = (m.group(1), m.group(4).strip())
    except OSError:
        pass
    return found


def known_list(path):
    known = {}
    with open(path, encoding='utf-8') as f:
        for n, line in enumerate(f, 1):
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            fields = line.split(None, 2)
            if len(fields) != 3 or not fields[1].isdigit():
                sys.exit('%s:%d: not "FILE NUMBER REASON": %s' % (path, n, line))
            known[(fields[0], int(fields[1]))] = fields[2]
    return known


def main():
    root, known_path, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    known = known_list(known_path)
    rc = 0
    windows_only, native_failures, broken, seen_known = [], [], [], set()
    print('%-28s %6s %6s %7s %6s %9s' % ('file', 'tests', 'native', 'bundled', 'skip', 'win-only'))
    totals = [0, 0, 0, 0, 0]
    for file in files:
        native = results('%s/native/%s.log' % (root, file))
        bundled = results('%s/bundled/%s.log' % (root, file))
        if not native or not bundled or \
           timed_out('%s/native/%s.log' % (root, file)) or \
           timed_out('%s/bundled/%s.log' % (root, file)):
            broken.append(file)
            rc = 1
        only = 0
        for number in sorted(native):
            outcome, text = native[number]
            theirs = bundled.get(number, ('MISSING', text))[0]
            if outcome in ('PASS', 'XFAIL') and theirs != outcome:
                only += 1
                reason = known.get((file, number))
                if reason is None:
                    rc = 1
                else:
                    seen_known.add((file, number))
                windows_only.append((file, number, text, theirs, reason))
            elif outcome in ('FAIL', 'XPASS'):
                native_failures.append((file, number, text, outcome, theirs))
        passed = lambda r: sum(1 for o, _ in r.values() if o in ('PASS', 'XFAIL'))
        skipped = sum(1 for o, _ in native.values() if o == 'SKIP')
        row = [len(native), passed(native), passed(bundled), skipped, only]
        totals = [a + b for a, b in zip(totals, row)]
        print('%-28s %6d %6d %7d %6d %9d' % tuple([file] + row))
    print('%-28s %6d %6d %7d %6d %9d' % tuple(['total'] + totals))
    print()
    print('Passed with the native server, not with the bundled one: %d' % len(windows_only))
    for file, number, text, theirs, reason in windows_only:
        print('  %s %s %d: %s' % (theirs, file, number, text))
        print('      %s' % ('known: ' + reason if reason else 'NOT ON THE LIST OF KNOWN FAILURES'))
    if native_failures:
        print('Failed with the native server too (not counted): %d' % len(native_failures))
        for file, number, text, outcome, theirs in native_failures:
            print('  %s/%s %s %d: %s' % (outcome, theirs, file, number, text))
    ran = set(files)
    passing_known = sorted(k for k in known if k[0] in ran and k not in seen_known)
    if passing_known:
        print('On the list of known failures but not failing in this run: %s' %
              ', '.join('%s %d' % k for k in passing_known))
    for file in broken:
        print('NO RESULTS, OR A RUN THAT TIMED OUT, for %s (see its logs)' % file)
    return rc


if __name__ == '__main__':
    sys.exit(main())
