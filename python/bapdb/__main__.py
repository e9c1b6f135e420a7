"""python3 -m bapdb plot CONFIG [CATALOG...] --input LOG [--id-map FILE] SIGNAL... [-o out.png|.svg|.pdf]"""

import argparse
import os
import sys

USAGE = ("python3 -m bapdb plot CONFIG [CATALOG...] --input LOG [--id-map FILE] [--ids IDS] SIGNAL... "
         "[--signal SIGNAL] [--overlay] [--start T] [--stop T] [-o out.png|.svg|.pdf]")


def _plot(argv):
    parser = argparse.ArgumentParser(
        prog="python3 -m bapdb plot", usage=USAGE,
        description="Plots decoded values of a CAN log over time. The positionals that name existing files "
                    "are the description (the software configuration first, then function catalogs), the "
                    "others signals: LSG.Function.Path, with * and ? within a part (Audio.*.Level).")
    parser.add_argument("items", nargs="*", metavar="CONFIG|CATALOG|SIGNAL")
    parser.add_argument("--input", required=True, help="the CAN log (any format bapdb trace reads)")
    parser.add_argument("--id-map", help="file of 'NAME ID' lines: the CAN ids of the description's messages")
    parser.add_argument("--ids", help="CAN ids that carry BAP: '0x66C,0x67C' or 'all'")
    parser.add_argument("--signal", action="append", default=[], help="a signal (again for more)")
    parser.add_argument("--overlay", action="store_true", help="all signals in one plot")
    parser.add_argument("--start", type=float, help="from this time (the log's seconds)")
    parser.add_argument("--stop", type=float, help="up to this time")
    parser.add_argument("--title", help="a title above the plots")
    parser.add_argument("-o", "--output", help="write the figure to a .png, .svg or .pdf file (else a window)")
    args = parser.parse_intermixed_args(argv)

    files = [item for item in args.items if os.path.isfile(item)]
    signals = [item for item in args.items if not os.path.isfile(item)] + args.signal
    if not files:
        parser.error("no description given (CONFIG [CATALOG...] must be existing files)")
    if not signals:
        parser.error("no signal given")
    if args.output and os.path.splitext(args.output)[1].lower() not in (".png", ".svg", ".pdf"):
        parser.error(f"-o: '{args.output}' does not end in .png, .svg or .pdf")
    if not args.output and sys.platform.startswith("linux") and not (
            os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
        parser.error("no display for a window: give -o FILE")

    try:
        import matplotlib
    except ImportError:
        print("bapdb plot: needs matplotlib (Debian: python3-matplotlib)", file=sys.stderr)
        return 1
    if args.output:
        matplotlib.use("Agg")
    from . import Database, LoadError
    from .plot import plot

    options = {}
    if args.id_map:
        options["id_map"] = args.id_map
    if args.ids:
        options["ids"] = args.ids
    try:
        db = Database(files[0], files[1:])
        if args.output:
            figure = plot(db, args.input, signals, overlay=args.overlay, start=args.start, stop=args.stop,
                          title=args.title, **options)
            figure.savefig(args.output, dpi=100)
        else:
            import matplotlib.pyplot as pyplot
            plot(db, args.input, signals, overlay=args.overlay, start=args.start, stop=args.stop,
                 title=args.title, figure=pyplot.figure(), **options)
            pyplot.show()
    except (LoadError, OSError, ValueError) as error:
        print(f"bapdb plot: {error}", file=sys.stderr)
        return 1
    return 0


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if not argv or argv[0] != "plot":
        print(f"usage: {USAGE}", file=sys.stderr)
        return 2
    return _plot(argv[1:])


if __name__ == "__main__":
    sys.exit(main())
