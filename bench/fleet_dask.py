#!/usr/bin/env python3
"""Fleet decoding on Dask: files/s and frames/s of bapdb.dask.read_logs against the number of worker
processes of a LocalCluster, against 'bapdb trace' on the same files, the scheduler's cost per file and
the driver's memory.

    PYTHONPATH=build/python /usr/bin/python3 bench/fleet_dask.py --build build [--logs 16] [--frames 100000]

Targets (ratios of the same run): with W worker processes at least 0.7 x min(W, cores) times the rate of
one worker; one worker at least 0.5 of 'bapdb trace --values' (--json where the build has no --values) on
one core. Each partition is reduced to its row count on the worker, so what is measured is reading,
decoding and building the columns, not shipping rows to the driver.
"""

import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time


def rss_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def generate(gen, directory, frames, lsgs, functions):
    subprocess.run([gen, "--lsgs", str(lsgs), "--functions", str(functions), "--can-log", str(frames),
                    directory], check=True, stdout=subprocess.DEVNULL)
    catalogs = sorted(os.path.join(directory, f) for f in os.listdir(directory) if f.startswith("L"))
    return os.path.join(directory, "Config.xml"), catalogs, os.path.join(directory, "can.log")


def copies(log, directory, count):
    os.makedirs(directory, exist_ok=True)
    out = []
    for i in range(count):
        path = os.path.join(directory, f"drive{i:04d}.log")
        shutil.copyfile(log, path)
        out.append(path)
    return out


def best(runs, work):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--logs", type=int, default=16, help="log files (default 16)")
    parser.add_argument("--frames", type=int, default=100000, help="CAN frames per log (default 100000)")
    parser.add_argument("--lsgs", type=int, default=40)
    parser.add_argument("--functions", type=int, default=20)
    parser.add_argument("--workers", default="1,2,4,8", help="worker process counts, capped by the cores")
    parser.add_argument("--runs", type=int, default=2, help="runs per point; the best counts")
    parser.add_argument("--quick", action="store_true", help="a smoke run: small logs, one and two workers")
    args = parser.parse_args()
    if args.quick:
        args.logs, args.frames, args.workers, args.runs, args.lsgs = 4, 5000, "1,2", 1, 6

    import distributed
    import bapdb.dask as bd

    cores = len(os.sched_getaffinity(0))
    gen = os.path.join(args.build, "tools", "gen", "bapdb_gen")
    command = os.path.join(args.build, "tools", "bapdb")
    scratch = tempfile.mkdtemp(prefix="bapdb-fleet-")
    try:
        config, catalogs, log = generate(gen, os.path.join(scratch, "desc"), args.frames, args.lsgs, args.functions)
        logs = copies(log, os.path.join(scratch, "logs"), args.logs)
        small = generate(gen, os.path.join(scratch, "small"), 20, args.lsgs, args.functions)[2]
        tiny = copies(small, os.path.join(scratch, "tiny"), 64 if not args.quick else 8)
        frames = args.frames * args.logs

        # One machine without Dask: the command over each file in turn, on one core and with --jobs.
        helptext = subprocess.run([command, "trace", "--help"], capture_output=True, text=True).stdout
        output = "--values" if "--values" in helptext else "--json"

        def trace(jobs):
            for path in logs:
                subprocess.run([command, "trace", output, "--jobs", str(jobs), config, *catalogs, "--input", path],
                               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        trace_one = best(args.runs, lambda: trace(1))
        jobs = min(cores, 8)
        trace_jobs = best(args.runs, lambda: trace(jobs))
        print(f"machine: {cores} cores; {args.logs} logs x {args.frames} frames "
              f"({os.path.getsize(log) / 1e6:.1f} MB each), {args.lsgs} LSGs x {args.functions} functions")
        print(f"bapdb trace {output} (one core):   {args.logs / trace_one:8.2f} files/s "
              f"{frames / trace_one / 1e6:8.3f} M frames/s")
        print(f"bapdb trace {output} --jobs {jobs}:   {args.logs / trace_jobs:8.2f} files/s "
              f"{frames / trace_jobs / 1e6:8.3f} M frames/s")

        counts = sorted({min(int(w), cores) for w in args.workers.split(",")})
        rates = {}
        overhead = None
        for w in counts:
            with distributed.LocalCluster(n_workers=w, threads_per_worker=1, processes=True,
                                          dashboard_address=":0", silence_logs=50) as cluster, \
                    distributed.Client(cluster) as client:
                client.run(bd.preload, config, catalogs)  # each worker loads the description once, up front

                def run(paths):
                    df = bd.read_logs(paths, config, catalogs, what="values")
                    rows = df.map_partitions(len).compute()
                    assert len(rows) == len(paths) and rows.sum() > 0

                seconds = best(args.runs, lambda: run(logs))
                rates[w] = frames / seconds
                print(f"dask {w} worker{'s' if w > 1 else ' '} (values):  {args.logs / seconds:8.2f} files/s "
                      f"{rates[w] / 1e6:8.3f} M frames/s  x{rates[w] / rates[counts[0]]:.2f}")
                if w == counts[0]:
                    overhead = best(args.runs, lambda: run(tiny)) / len(tiny)
        print(f"scheduler and partition cost per file (one worker, 20-frame logs): {overhead * 1e3:.1f} ms")
        print(f"driver memory (max RSS): {rss_mb():.0f} MB")

        one = rates[counts[0]]
        per_worker = one / (frames / trace_one)
        print(f"ratio one worker / bapdb trace {output} on one core: {per_worker:.2f} (target >= 0.5)")
        ok = per_worker >= 0.5
        for w in counts[1:]:
            scaling = rates[w] / one
            want = 0.7 * min(w, cores)
            print(f"ratio {w} workers / one worker: {scaling:.2f} (target >= {want:.2f})")
            ok = ok and scaling >= want
        print("targets met" if ok else "targets missed")
        return 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
