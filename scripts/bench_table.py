#!/usr/bin/env python3
"""The tables of scripts/bench, from the timings it writes to results.tsv.

    bench_table.py table RESULTS [--window-only]
        The tables in Markdown: the machine's limits, the install driver beside the tools, the
        real program in its window beside its baselines, and the goals.
    bench_table.py compare OLD NEW
        Each figure of NEW beside the same figure of OLD (two runs of scripts/bench on the same
        machine, for instance of two programs given with --build), as NEW / OLD.

RESULTS holds one line a timing, "key<TAB>seconds<TAB>peak kilobytes", and lines
"meta<TAB>name<TAB>value". Every figure is the median of its timings.
"""

import statistics
import sys


def load(path):
    times, peaks, meta = {}, {}, {}
    with open(path, encoding="utf-8") as results:
        for line in results:
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 3:
                continue
            if parts[0] == "meta":
                meta[parts[1]] = parts[2]
                continue
            times.setdefault(parts[0], []).append(float(parts[1]))
            peaks.setdefault(parts[0], []).append(int(parts[2] or 0))
    median_time = {k: statistics.median(v) for k, v in times.items()}
    median_peak = {k: statistics.median(v) for k, v in peaks.items()}
    spread = {k: (min(v), max(v)) for k, v in times.items()}
    return median_time, median_peak, spread, meta


class Tables:
    def __init__(self, path):
        self.t, self.peak, self.spread, self.meta = load(path)

    def has(self, *keys):
        return all(k in self.t for k in keys)

    def bytes(self, payload):
        return int(self.meta.get("bytes." + payload, 0))

    def files(self, payload):
        return int(self.meta.get("files." + payload, 0))

    def seconds(self, key):
        low, high = self.spread[key]
        return f"{self.t[key]:.3f}" if low == high else f"{self.t[key]:.3f} ({low:.2f}–{high:.2f})"

    def ratio(self, key, base):
        return f"{self.t[key] / self.t[base]:.2f}"

    def mbs(self, payload, key):
        return f"{self.bytes(payload) / 1e6 / self.t[key]:.0f}"

    # ------------------------------------------------------------------------------------------

    def header(self):
        m = self.meta
        cores = "every core" if m.get("cores", "all") == "all" else f"cores {m['cores']} only"
        return [
            "# Benchmark",
            "",
            f"Measured by `scripts/bench --reps {m.get('reps')}` on {m.get('date')}: "
            f"{m.get('ncores')} cores used ({cores}), {m.get('cpu')}, {m.get('fs')} file system "
            f"for the installs ({m.get('journal')}), load average {m.get('load_start')} at the "
            f"start and {m.get('load_end')} at the end.",
            f"Medians of {m.get('reps')} runs (the least and the most in brackets); inputs in the "
            "page cache; written data flushed before each timed command; every install into a "
            "fresh directory. MB/s are of installed (decompressed) output.",
            "",
        ]

    def limits(self):
        if not self.has("limit.disk", "limit.inflate1", "limit.inflateall"):
            return []
        rows = [
            ("disk: 1 GiB copied from the page cache, then `sync`", "limit.disk"),
            ("one core's inflate: `igzip -dc` of the 1 GiB file (gzip -6)", "limit.inflate1"),
            ("every core's inflate: as many `igzip -dc` at once as cores, 16 members",
             "limit.inflateall"),
        ]
        out = ["The machine's limits, measured in this run:", "",
               "| limit | seconds | MB/s |", "|---|---|---|"]
        for label, key in rows:
            out.append(f"| {label} | {self.seconds(key)} | {self.mbs('big1g', key)} |")
        return out + [""]

    # The least time the machine allows for `payload`: its bytes written durably, or inflated on
    # every core, whichever takes longer.
    def floor(self, payload):
        if not self.has("limit.disk", "limit.inflateall") or not self.bytes("big1g"):
            return None
        scale = self.bytes(payload) / self.bytes("big1g")
        return max(self.t["limit.disk"], self.t["limit.inflateall"]) * scale

    def driver_table(self):
        if "small8192.driver" not in self.t:
            return []
        out = ["`install_driver` is the installer's update run without a screen; `gzip -dc` and "
               "`igzip -dc` decompress the payload's tar.gz (gzip -6) into one file, without "
               "making the files.", "",
               "| payload | command | seconds | MB/s | × tar -xzf | peak MB |",
               "|---|---|---|---|---|---|"]
        labels = [("cp", "cp -r"), ("tar", "tar -xzf"), ("tarsync", "tar -xzf, then sync"),
                  ("gzip", "gzip -dc"), ("igzip", "igzip -dc"), ("driver", "install_driver")]
        for p in ("mixed", "small32766", "small8192", "big1m"):
            for suffix, label in labels:
                key = f"{p}.{suffix}"
                if key not in self.t:
                    continue
                vs_tar = self.ratio(key, f"{p}.tar") if f"{p}.tar" in self.t else "—"
                out.append(f"| {p} | {label} | {self.seconds(key)} | {self.mbs(p, key)} | "
                           f"{vs_tar} | {self.peak[key] / 1024:.0f} |")
        if self.has("mixed.tarczf", "mixed.empaqueta"):
            out += ["", f"Packing the mixed payload at level 6: `tar -czf` "
                    f"{self.t['mixed.tarczf']:.2f} s, `empaqueta make` "
                    f"{self.t['mixed.empaqueta']:.2f} s "
                    f"({self.ratio('mixed.empaqueta', 'mixed.tarczf')} × tar -czf)."]
        return out + [""]

    def window_table(self):
        payloads = ("small4000", "small8192", "small32766", "mixed", "big1g")
        if not any(f"{p}.window" in self.t or f"{p}.windowreplace" in self.t for p in payloads):
            return []
        out = ["The real `actualiza` in its window (Qt on Xvfb, Enter on \"&Continuar\" by "
               "`xdotool`, timed until \"Versión.Dat\" has taken its name), beside "
               "`install_driver`, cp and tar on the same files in this run, round by round. "
               "\"Over an installed copy\": every file replaced (the copy installed first, its "
               "ledger removed); tar extracts over the same copy. \"× floor\": the window's time "
               "over the least the machine's limits allow for those bytes (written durably, or "
               "inflated on every core, whichever is longer).", "",
               "| payload | work | window s | peak MB | driver s | × driver | cp -r s | × cp | "
               "cp, sync s | × cp, sync | tar -xzf s | × tar | tar, sync s | × tar, sync | "
               "× floor |",
               "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"]

        def cell(key, window):
            if key not in self.t:
                return "— | —"
            return f"{self.t[key]:.3f} | {self.ratio(window, key)}"

        for p in payloads:
            floor = self.floor(p)
            for window, label, driver, cp, cpsync, tar, tarsync in (
                    (f"{p}.window", "into an empty directory", f"{p}.wdriver", f"{p}.wcp",
                     f"{p}.wcpsync", f"{p}.wtar", f"{p}.wtarsync"),
                    (f"{p}.windowreplace", "over an installed copy", f"{p}.replace", None, None,
                     f"{p}.tarover", f"{p}.tarsyncover")):
                if window not in self.t:
                    continue
                to_floor = f"{self.t[window] / floor:.2f}" if floor else "—"
                out.append(
                    f"| {p} | {label} | {self.seconds(window)} | {self.peak[window] / 1024:.0f} | "
                    f"{cell(driver, window)} | {cell(cp, window)} | {cell(cpsync, window)} | "
                    f"{cell(tar, window)} | {cell(tarsync, window)} | {to_floor} |")
        return out + [""]

    def goals(self, window_only):
        rows = []

        def goal(label, key, base, limit):
            if self.has(key, base):
                r = self.t[key] / self.t[base]
                rows.append(f"| {label} | {r:.2f} | {'yes' if r <= limit else 'no'} |")

        goal("1 GiB file: driver ≤ 1.0 × cp, then sync", "big1g.wdriver", "big1g.wcpsync", 1.0)
        goal("1 GiB file: window ≤ 1.1 × driver", "big1g.window", "big1g.wdriver", 1.1)
        goal("32,766 files replaced: window ≤ 0.5 × tar -xzf, then sync",
             "small32766.windowreplace", "small32766.tarsyncover", 0.5)
        goal("mixed: window ≤ 1.2 × cp -r", "mixed.window", "mixed.wcp", 1.2)
        goal("4,000 files: window ≤ 1.15 × driver", "small4000.window", "small4000.wdriver", 1.15)
        for p in ("small32766", "small8192", "mixed"):
            goal(f"{p}: window ≤ 1.2 × driver, empty directory", f"{p}.window", f"{p}.wdriver",
                 1.2)
            goal(f"{p}: window ≤ 1.2 × driver, over an installed copy", f"{p}.windowreplace",
                 f"{p}.replace", 1.2)
        goal("32,766 files: window ≤ 1.5 × tar -xzf", "small32766.window", "small32766.wtar", 1.5)
        goal("8,192 replaced: window ≤ 1.5 × tar -xzf, then sync", "small8192.windowreplace",
             "small8192.tarsyncover", 1.5)
        goal("mixed: window ≤ 0.6 × tar -xzf", "mixed.window", "mixed.wtar", 0.6)
        goal("mixed replaced: window ≤ 0.6 × tar -xzf, then sync", "mixed.windowreplace",
             "mixed.tarsyncover", 0.6)
        window_peaks = [k for k in self.peak if k.endswith((".window", ".windowreplace"))]
        if window_peaks:
            worst = max(window_peaks, key=lambda k: self.peak[k])
            mb = self.peak[worst] / 1024
            rows.append(f"| peak memory of the window ≤ 80 MB on every payload | {mb:.0f} MB "
                        f"({worst}) | {'yes' if mb <= 80 else 'no'} |")
        if not window_only:
            goal("mixed: installer ≤ 0.5 × tar -xzf", "mixed.driver", "mixed.tar", 0.5)
            goal("mixed: installer ≤ 1.5 × igzip -dc", "mixed.driver", "mixed.igzip", 1.5)
            goal("32,766 files: installer ≤ 1.5 × tar -xzf", "small32766.driver",
                 "small32766.tar", 1.5)
            goal("32,766 files ≤ 4.5 × 8,192 files", "small32766.driver", "small8192.driver",
                 4.5)
            goal("empaqueta ≤ 0.7 × tar -czf", "mixed.empaqueta", "mixed.tarczf", 0.7)
            if "ledger" in self.meta:
                rows.append(self.meta["ledger"])
        if not rows:
            return []
        return ["| goal | measured | met |", "|---|---|---|"] + rows + [""]

    def render(self, window_only):
        out = [] if window_only else self.header()
        if window_only:
            out += self.header()[2:]
        out += self.limits() + self.driver_table() + self.window_table()
        sizes = [f"{p} = {self.files(p):,} files, {self.bytes(p) / 1e6:.0f} MB"
                 for p in ("mixed", "small32766", "small8192", "small4000", "big1g")
                 if self.files(p)]
        if sizes:
            out += ["Payloads: " + "; ".join(sizes) + ".", ""]
        out += self.goals(window_only)
        return "\n".join(out)


def compare(old_path, new_path):
    old, _, _, old_meta = load(old_path)
    new, _, _, new_meta = load(new_path)
    out = [f"Each figure of {new_path} (programs {new_meta.get('programs')}, load "
           f"{new_meta.get('load_start')}) over the same of {old_path} (programs "
           f"{old_meta.get('programs')}, load {old_meta.get('load_start')}); cores: "
           f"{new_meta.get('cores')}.", "",
           "| figure | old s | new s | new ÷ old |", "|---|---|---|---|"]
    for key in sorted(set(old) & set(new)):
        out.append(f"| {key} | {old[key]:.3f} | {new[key]:.3f} | {new[key] / old[key]:.2f} |")
    return "\n".join(out)


def main(argv):
    if len(argv) >= 3 and argv[1] == "table":
        print(Tables(argv[2]).render("--window-only" in argv[3:]))
        return 0
    if len(argv) == 4 and argv[1] == "compare":
        print(compare(argv[2], argv[3]))
        return 0
    print(__doc__, file=sys.stderr)
    return 64


if __name__ == "__main__":
    sys.exit(main(sys.argv))
