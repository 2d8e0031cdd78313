#!/usr/bin/python3
"""Runs many cfbtree.py checks in one interpreter.

  cfbtree_batch.py TOOLS_DIR JOBS_FILE

Each line of JOBS_FILE is a tab-separated job, answered by one line on stdout:
  same A B       -> "ok", or "differs: ..." / "error: ..."
  same-meta A B  -> the same, also comparing CLSIDs, state bits and times
  minsize A      -> the size of the smallest version 3 file holding A's tree
"""
import sys

sys.path.insert(0, sys.argv[1])
import cfbtree  # noqa: E402


def same(a, b, meta):
    try:
        ta, tb = cfbtree.entries(a, meta), cfbtree.entries(b, meta)
    except Exception as e:  # the reader's own complaint is the answer
        return 'error: %s' % str(e).replace('\n', ' ')
    if ta == tb:
        return 'ok'
    diffs = [k for k in sorted(set(ta) | set(tb)) if ta.get(k) != tb.get(k)]
    return 'differs: ' + ', '.join('/'.join(k) or '/' for k in diffs[:5])


def main():
    with open(sys.argv[2], encoding='utf-8', errors='surrogateescape') as jobs:
        for line in jobs:
            job = line.rstrip('\n').split('\t')
            try:
                if job[0] in ('same', 'same-meta'):
                    answer = same(job[1], job[2], job[0] == 'same-meta')
                elif job[0] == 'minsize':
                    answer = str(cfbtree.minsize(job[1]))
                else:
                    answer = 'error: unknown job'
            except Exception as e:
                answer = 'error: %s' % str(e).replace('\n', ' ')
            print(answer, flush=True)


if __name__ == '__main__':
    main()
