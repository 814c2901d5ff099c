"""The A500's own time for a run of tunetag and of the floor, measured inside fs-uae with timer.device's E-clock, in two boots.

Usage: vamos-python amiga_eclock.py TUNETAG HELPER FLOOR SAMPLE [RUNS]

Each boot loads both programs from the same FFS volume, Work:C, and runs
each RUNS times (20 unless given) as the shell runs a command, on a file that
already bears its target name, so that every run makes the same calls. A run
is its LoadSeg, RunCommand and UnLoadSeg; the time of RunCommand alone,
the command's own run, is shown too. The emulator runs in warp mode,
but the E-clock counts the emulated machine's time. It prints the time per
run of each program in each boot, and exits 1 when a boot fails.
"""
import os
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fsuae"))
import machine  # noqa: E402

LIMIT = 120


def one_boot(scratch, programs, tunetag, floor, sample, runs, out):
    os.makedirs(scratch)
    image = os.path.join(scratch, "work.hdf")
    with open(tunetag, "rb") as f:
        tunetag_bytes = f.read()
    with open(floor, "rb") as f:
        floor_bytes = f.read()
    with open(sample, "rb") as f:
        sample_bytes = f.read()
    machine.make_image(image, "Work", "2Mi", [b"C", b"run"],
                       [(b"C/tunetag", tunetag_bytes), (b"C/floor", floor_bytes), (b"run/Sample Tune.dat", sample_bytes)])
    plan = b"".join(b'time\t%s\tWork:run\tWork:C/%s\t%d\t"Sample Tune.dat"\n' % (name, name, runs)
                    for name in (b"tunetag", b"floor")) + b"inhibit\tDH1:\nexit\n"
    results, seconds, ended = machine.boot(scratch, programs, plan, [image], LIMIT)
    out["seconds"] = seconds
    out["ended"] = ended
    for name in ("tunetag", "floor"):
        text = results.get(name + ".time", b"").decode("latin-1")
        fields = dict(field.split("=", 1) for field in text.split())
        out[name] = fields


def main(argv):
    tunetag, helper, floor, sample = argv[:4]
    runs = int(argv[4]) if len(argv) > 4 else 20
    programs = {"tt-helper": helper}
    boots = [{}, {}]
    with tempfile.TemporaryDirectory(prefix="amiga-eclock-") as scratch:
        threads = [threading.Thread(target=one_boot, args=(os.path.join(scratch, str(i)), programs, tunetag, floor,
                                                           sample, runs, boots[i])) for i in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    failed = False
    per_run = {"tunetag": [], "floor": []}
    for i, boot in enumerate(boots, start=1):
        print("  boot %d: %.1f s of the host's time" % (i, boot.get("seconds", 0)))
        for name in ("tunetag", "floor"):
            fields = boot.get(name, {})
            if not boot.get("ended") or "total" not in fields or int(fields.get("runs", "0"), 16) != runs:
                print("  boot %d: %s was not measured: %r" % (i, name, fields), file=sys.stderr)
                failed = True
                continue
            rate = int(fields["rate"], 16)
            ms = lambda key: int(fields[key], 16) * 1000.0 / rate  # noqa: E731
            mean = ms("total") / runs
            per_run[name].append(mean)
            print("    %-8s %7.2f ms a run, of which RunCommand %.2f (least %.2f, most %.2f; %d runs, E-clock %d Hz, "
                  "return code %d)" % (name, mean, ms("command") / runs, ms("least"), ms("most"), runs, rate,
                                       int(fields["rc"], 16)))
    if failed:
        return 1
    for name, means in per_run.items():
        print("  %-8s %7.2f ms a run, %.2f to %.2f over the two boots" %
              (name, sum(means) / len(means), min(means), max(means)))
    print("  tunetag less the floor: %.2f ms a run" %
          (sum(per_run["tunetag"]) / 2 - sum(per_run["floor"]) / 2))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
