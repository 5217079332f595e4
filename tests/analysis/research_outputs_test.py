#!/usr/bin/env python3
"""ostiv-analyze as a researcher runs it on the shipped recordings: many files at once as JSON
Lines and as CSV, the CSV agreeing with the JSON, units named, the low-pass lowering only the
velocity measures."""
import csv
import glob
import io
import json
import math
import os
import subprocess
import sys

run_dir, recordings = sys.argv[1], sys.argv[2]
tool = os.path.join(run_dir, "ostiv-analyze")
files = sorted(glob.glob(os.path.join(recordings, "*.csv")))
failures = []


def check(ok, text):
    if not ok:
        failures.append(text)


def analyze(*args):
    r = subprocess.run([tool, *args], capture_output=True)
    check(r.returncode == 0, f"{args}: status {r.returncode}: {r.stderr.decode()}")
    return r.stdout


def close(a, b, rel=2e-5):
    return abs(a - b) <= rel * max(abs(a), abs(b), 1e-9)


check(len(files) == 8, f"eight shipped recordings, found {files}")
lines = analyze("--cop", *files).decode().splitlines()
check(len(lines) == len(files), f"one line per file: {len(lines)}")
objects = [json.loads(line) for line in lines]
for path, o in zip(files, objects):
    check(o["file"] == path and o["format"] == 1, f"provenance of {path}")
    check(o["units"]["swept_area"] == "cm²" and o["units"]["ellipse_area_95"] == "mm²",
          "areas labelled")
    for name in list(o["measures"]) + ["average_speed", "sampling_rate", "bands"]:
        check(name in o["units"], f"unit of {name}")
    check(close(o["sampling_rate"], 100, 1e-3), f"sampling rate {o['sampling_rate']}")
    check(o["lowpass_hz"] is None, "unfiltered by default")
    check(list(o["bands"].values()) == o["band_intensities"], "bands keyed by edge")
    check(list(o["bands"])[0] == "0.03-0.1" and list(o["bands"])[-1] == "5-", "band keys")
    check(list(o["regulation_groups"].values()) == o["regulation"], "groups keyed by name")
    check(len(repr(o["measures"]["mean_velocity"]).replace(".", "").lstrip("0")) <= 7,
          "6 significant digits")
eyes_open = objects[files.index(os.path.join(recordings, "quiet-standing-eyes-open.csv"))]
check(close(eyes_open["measures"]["mean_velocity"], 6.202, 1e-3),
      f"published eyes-open velocity: {eyes_open['measures']['mean_velocity']}")

# A file that cannot be read costs its own line only.
r = subprocess.run([tool, "--cop", files[0], "/nonexistent.csv", files[1]], capture_output=True)
check(r.returncode == 1 and len(r.stdout.decode().splitlines()) == 2, "bad file skipped")
check(r.stderr.decode().count("\n") == 1 and "kann nicht geöffnet" in r.stderr.decode(),
      r.stderr.decode())

# CSV: BOM, ";", header with units, one row per file, the same numbers as the JSON.
raw = analyze("--cop", *files, "--csv", "--decimal-point")
check(raw.startswith(b"\xef\xbb\xbf"), "byte-order mark")
rows = list(csv.reader(io.StringIO(raw.decode("utf-8-sig"), newline=""), delimiter=";"))
header, body = rows[0], rows[1:]
check(len(body) == len(files), f"{len(body)} rows")
check("mean_velocity [mm/s]" in header and "swept_area [cm²]" in header, f"header {header}")
for o, row in zip(objects, body):
    rec = dict(zip(header, row))
    check(rec["file"] == o["file"], "file column")
    for name, value in o["measures"].items():
        unit = o["units"][name]
        check(close(float(rec[f"{name} [{unit}]"]), value), f"{name}: {rec} vs {value}")
    check(close(float(rec["swept_area [cm²]"]), o["swept_area"]), "swept_area")
    check(close(float(rec["band_0.03-0.1"]), o["bands"]["0.03-0.1"]), "band column")

# Without --decimal-point the locale's separator: a German session reads commas.
german = subprocess.run([tool, "--cop", files[0], "--csv"], capture_output=True,
                        env=dict(os.environ, LANG="de_DE.UTF-8", LC_ALL="", LC_NUMERIC=""))
rows = list(csv.reader(io.StringIO(german.stdout.decode("utf-8-sig"), newline=""), delimiter=";"))
rec = dict(zip(rows[0], rows[1]))
check(rec["samples"] == "6000", f"counts without decimals: {rec['samples']}")
check("," in rec["mean_velocity [mm/s]"] and "." not in rec["mean_velocity [mm/s]"],
      f"decimal comma: {rec['mean_velocity [mm/s]']}")
check(close(float(rec["mean_velocity [mm/s]"].replace(",", ".")),
            objects[0]["measures"]["mean_velocity"]), "same value with a comma")

# The low-pass lowers the velocity of the stair-stepped platform signal but leaves positions.
filtered = [json.loads(x) for x in analyze("--cop", *files, "--lowpass", "10").splitlines()]
for o, f in zip(objects, filtered):
    check(f["lowpass_hz"] == 10, "cut-off recorded")
    check(f["measures"]["mean_velocity"] < o["measures"]["mean_velocity"], "velocity lowered")
    check(close(f["measures"]["rms_distance"], o["measures"]["rms_distance"], 0.01),
          "distances kept")
    check(f["swept_area"] == o["swept_area"], "characteristics stay unfiltered")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print(f"ok: {len(files)} recordings")
