#!/usr/bin/env python3
"""The median and 95 % power frequencies of ostiv-analyze against scipy's periodogram of the
resultant COP distance over 0.15-5 Hz, on every shipped real recording, whole and clipped."""
import json
import os
import subprocess
import sys

import numpy as np
from scipy import signal

run_dir, recordings = sys.argv[1], sys.argv[2]
tool = os.path.join(run_dir, "ostiv-analyze")
files = sorted(os.path.join(recordings, f) for f in os.listdir(recordings) if f.endswith(".csv"))
failures = []


def check(ok, text):
    if not ok:
        failures.append(text)


def load(path):
    rows = [line.split(";") for line in open(path, encoding="utf-8")
            if line.strip() and not line.startswith("#")]
    return np.array([[float(v) for v in r] for r in rows])


def reference(data):
    """Periodogram (mean removed, symmetric Hann window) of the distance from the mean position;
    the lowest line frequency at which the power summed from 0.15 Hz reaches 50 % and 95 %."""
    t, x, y = data[:, 0], data[:, 1], data[:, 2]
    fs = (len(t) - 1) / ((t[-1] - t[0]) / 1000.0)
    rd = np.hypot(x - x.mean(), y - y.mean())
    f, p = signal.periodogram(rd, fs, window=np.hanning(len(rd)), detrend="constant")
    band = (f >= 0.15) & (f <= 5.0)
    f, p = f[band], p[band]
    cum = np.cumsum(p) / p.sum()
    step = fs / len(rd)
    return f[np.argmax(cum >= 0.5)], f[np.argmax(cum >= 0.95)], step


def analyze(path, *args):
    r = subprocess.run([tool, "--cop", path, *args], capture_output=True)
    check(r.returncode == 0, f"{path} {args}: status {r.returncode}: {r.stderr.decode()}")
    return json.loads(r.stdout.decode())


check(len(files) == 8, f"eight shipped recordings, found {files}")
for path in files:
    data = load(path)
    n = len(data)
    # The whole trial, a 20 s range from its middle, a 12 s one (lines 1/12 Hz apart) and one of
    # 4999 samples (odd, and a prime length for the transform).
    for first, last in [(0, n - 1), (2000, 3999), (500, 1699), (1000, 5998)]:
        args = [] if (first, last) == (0, n - 1) else ["--range", f"{first},{last}"]
        measures = analyze(path, *args)["measures"]
        median, f95, step = reference(data[first:last + 1])
        got = measures["median_frequency"], measures["power_frequency_95"]
        print(f"{os.path.basename(path)} [{first}, {last}]: median {got[0]} (scipy {median:.6g}),"
              f" 95 % {got[1]} (scipy {f95:.6g}) Hz")
        # The same spectral line (6 significant digits in the output).
        check(abs(got[0] - median) < 1e-4 and abs(got[1] - f95) < 1e-4,
              f"{path} [{first}, {last}]: {got} against {median}, {f95} (step {step})")
        check(0.15 <= got[0] < got[1] <= 5.0, f"{path}: order of {got}")
    # The low-pass weakens the higher lines more than the lower ones: neither frequency rises.
    whole = analyze(path)["measures"]
    filtered = analyze(path, "--lowpass", "3")["measures"]
    for name in ("median_frequency", "power_frequency_95"):
        check(filtered[name] <= whole[name] + 1e-9,
              f"{path}: filtered {name} {filtered[name]} above {whole[name]}")

# A course without sway in the band: no power, no frequency (not a made-up one).
still = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"ostiv-still-{os.getpid()}.csv")
with open(still, "w", encoding="utf-8") as out:
    out.writelines(f"{10 * i};1.5;-2.0\n" for i in range(1000))
m = analyze(still)["measures"]
os.remove(still)
check(m["median_frequency"] == 0 and m["power_frequency_95"] == 0, f"still course: {m}")

for f in failures:
    print("FEHLER:", f)
sys.exit(1 if failures else 0)
