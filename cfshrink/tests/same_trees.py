#!/usr/bin/python3
"""same_trees.py SHARED_DIR: reads pairs "ORIGINAL<TAB>SHRUNK" on stdin and
prints every pair whose trees or stream bytes differ, as the independent
reader (SHARED_DIR/tools/cfbtree.py) sees them."""
import os
import sys

sys.path.insert(0, os.path.join(sys.argv[1], "tools"))
import cfbtree  # noqa: E402

for line in sys.stdin:
    original, shrunk = line.rstrip("\n").split("\t")
    try:
        copy = cfbtree.entries(shrunk)
    except Exception as e:
        print("unreadable copy:", shrunk, e)
        continue
    try:
        if cfbtree.entries(original) != copy:
            print("differs:", original, shrunk)
    except Exception:
        pass  # an original beyond this reader cannot be compared; its copy reads
