"""Values of a BAP trace over time, with matplotlib (Debian: python3-matplotlib).

A signal is ``LSG.Function.Path`` as the decoded entries name it (``Audio.Volume.Level``,
``Audio.ActiveSource.Name``); ``*`` stands for any characters within one part between dots and ``?`` for
one (``Audio.*.Level``). Numbers are drawn as steps in their unit, enums and bits as steps with their
texts on the axis, strings as labelled events; broken transfers and Error OpCodes of the signal's
function (breaks without a header: of every signal) are vertical marks.
"""

import re

from ._bapdb import Break

_ERROR_OPCODE = 7
_TEXT_KINDS = ("enum", "bit")


def _pattern(signal):
    parts = []
    for c in signal:
        parts.append("[^.]*" if c == "*" else "[^.]" if c == "?" else re.escape(c))
    return re.compile("".join(parts) + r"\Z")


class _Series:
    def __init__(self, name, kind, unit):
        self.name = name
        self.kind = kind  # "number", "text" (enum, bit) or "string"
        self.unit = unit
        self.t = []
        self.y = []
        self.labels = {}  # raw value -> text, for the axis of enums and bits
        self.texts = []  # a string's text at each time
        self.lsg = self.fct = None


def _leaf(entry):
    """(kind, value, text) of an entry that has a value to draw, or None."""
    if entry.kind == "number" and entry.phys is not None:
        return "number", entry.phys, None
    if entry.kind in _TEXT_KINDS and entry.raw is not None:
        return "text", entry.raw, entry.symbol if entry.symbol is not None else entry.value
    if entry.kind == "string":
        # A string's characters are its text.
        text = entry.symbol if entry.symbol is not None else entry.value
        return "string", 0, text if text is not None else ""
    return None


def collect(db, source, signals, *, start=None, stop=None, **trace_options):
    """The series the signals select from db.trace(source, **trace_options), and the marks:
    ({name: series}, [(t, lsg, fct, "break"|"error", text)], time of the last event). Raises ValueError
    for a signal that matches nothing."""
    patterns = [(signal, _pattern(signal)) for signal in signals]
    matched = {signal: False for signal in signals}
    series = {}
    marks = []
    last = None
    trace_options.setdefault("expand_bits", True)
    for event in db.trace(source, **trace_options):
        t = event.t
        if t is None or (start is not None and t < start):
            continue
        if stop is not None and t > stop:
            break
        last = t
        if isinstance(event, Break):
            marks.append((t, event.lsg, event.fct, "break", event.error))
            continue
        if event.op == _ERROR_OPCODE:
            marks.append((t, event.lsg, event.fct, "error", event.fct_name or str(event.fct)))
        if not event.fct_name:
            continue
        prefix = f"{event.lsg_name or event.lsg}.{event.fct_name}."
        for entry in event.entries:
            if not entry.path:
                continue
            name = prefix + entry.path
            hits = [signal for signal, pattern in patterns if pattern.match(name)]
            if not hits:
                continue
            leaf = _leaf(entry)
            if leaf is None:
                continue
            for signal in hits:
                matched[signal] = True
            kind, value, text = leaf
            s = series.get(name)
            if s is None:
                s = series[name] = _Series(name, kind, entry.unit)
                s.lsg, s.fct = event.lsg, event.fct
            s.t.append(t)
            s.y.append(value)
            if kind == "text":
                s.labels[value] = text
            elif kind == "string":
                s.texts.append(text)
    missing = [signal for signal, hit in matched.items() if not hit]
    if missing:
        raise ValueError("no values of " + ", ".join(missing) + " in the trace (signals are "
                         "LSG.Function.Path, with * and ? within a part)")
    return series, marks, last


def _draw(ax, s, end, overlay):
    label = s.name + (f" [{s.unit}]" if s.unit else "")
    if s.kind == "string":
        # Events: a marker each, labelled with the text.
        ax.plot(s.t, [0] * len(s.t), "o", label=label, gid=s.name)
        for i, (t, text) in enumerate(zip(s.t, s.texts)):
            # Staggered, so that close events stay readable; an empty string shows as ''.
            ax.annotate(text if text else "''", (t, 0), xytext=(3, 6 + 10 * (i % 3)),
                        textcoords="offset points", fontsize=8)
        if not overlay:
            ax.set_yticks([])
    else:
        # Steps: a value holds until the next one, the last until the end of the window.
        ts, ys = list(s.t), list(s.y)
        ax.step(ts, ys, where="post", label=label, gid=s.name)
        if end is not None and end > ts[-1]:
            ax.plot([ts[-1], end], [ys[-1], ys[-1]], color=ax.lines[-1].get_color(), alpha=0.5)
        if s.kind == "text" and not overlay:
            values = sorted(s.labels)
            ax.set_yticks(values)
            ax.set_yticklabels([str(s.labels[v]) for v in values])
    if not overlay:
        ax.set_ylabel(s.unit or "")
        ax.set_title(s.name, fontsize=9, loc="left")


def _draw_marks(ax, marks, series_list):
    functions = {(s.lsg, s.fct) for s in series_list}
    for t, lsg, fct, kind, text in marks:
        if lsg is not None and fct is not None and (lsg, fct) not in functions:
            continue
        color = "red" if kind == "break" else "darkorange"
        ax.axvline(t, color=color, linestyle="--", linewidth=1, gid=f"{kind}:{text}")


def plot(db, source, signals, *, overlay=False, start=None, stop=None, figure=None, title=None,
         **trace_options):
    """A matplotlib Figure of the signals' values in db.trace(source, **trace_options) (id_map=, ids=,
    ... as for trace): one subplot per matched signal, or all in one with overlay=True; start and stop
    limit the time window (the log's seconds). figure: a Figure to draw into (else a new one, without
    pyplot, so it works headless and in notebooks)."""
    if isinstance(signals, str):
        signals = [signals]
    if not signals:
        raise ValueError("no signal given")
    series, marks, last = collect(db, source, signals, start=start, stop=stop, **trace_options)
    if figure is None:
        from matplotlib.figure import Figure
        figure = Figure()
    # In the order of the signals given, then of first appearance.
    def rank(s):
        return next(i for i, signal in enumerate(signals) if _pattern(signal).match(s.name)), s.t[0]
    ordered = sorted(series.values(), key=rank)
    # Steps run on to the end of the window, else to the trace's last event.
    end = stop if stop is not None and stop != float("inf") else last
    count = 1 if overlay else len(ordered)
    figure.set_size_inches(10, max(3.0, 1.9 * count + 0.8))
    axes = figure.subplots(count, 1, sharex=True, squeeze=False)[:, 0]
    for i, s in enumerate(ordered):
        ax = axes[0 if overlay else i]
        _draw(ax, s, end, overlay)
        if not overlay:
            _draw_marks(ax, marks, [s])
    if overlay:
        _draw_marks(axes[0], marks, ordered)
        axes[0].legend(fontsize=8, loc="best")
    for ax in axes:
        ax.grid(True, alpha=0.3)
        if start is not None or stop is not None:
            ax.set_xlim(start if start is not None else None, end)
    axes[-1].set_xlabel("time [s]")
    if title:
        figure.suptitle(title)
    figure.tight_layout()
    return figure
