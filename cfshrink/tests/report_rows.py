#!/usr/bin/python3
"""Reads a cfshrink --json report on stdin and prints it as tab-separated rows
(path status reason before after), then a last row "TOTAL before after";
fails when the report is no valid JSON or does not have the agreed shape."""
import json
import sys

report = json.load(sys.stdin)
assert set(report) == {"files", "before", "after"}, report.keys()
total_before = total_after = 0
for f in report["files"]:
    status = f["status"]
    assert status in ("shrunk", "minimal", "passed-over"), status
    assert ("reason" in f) == (status == "passed-over"), f
    assert isinstance(f["before"], int) and isinstance(f["after"], int), f
    total_before += f["before"]
    total_after += f["after"]
    print(f["path"], status, f.get("reason", ""), f["before"], f["after"], sep="\t")
assert (report["before"], report["after"]) == (total_before, total_after), report
print("TOTAL", report["before"], report["after"], sep="\t")
