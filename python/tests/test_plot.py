"""bapdb.plot and python3 -m bapdb plot: the figure's data (points, axis texts, marks), not its pixels."""
import os
import subprocess
import sys

import pytest

from conftest import EXAMPLES

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")

import bapdb  # noqa: E402
from bapdb import plot  # noqa: E402

BUNDLED = EXAMPLES / "trace" / "lsg31_audio_startup.candump-L.log"

# Volume and Mute changing, an Error OpCode of Volume and a continuation without its start frame.
SMALL_LOG = """\
(0.000000) can0 66C#4C4E1E R
(1.000000) can0 66C#4C4E20 R
(1.500000) can0 66C#4C4F01 R
(2.000000) can0 66C#7C4E05 R
(2.500000) can0 66C#C0010203 R
(3.000000) can0 66C#4C4E1C R
(3.500000) can0 66C#4C4F00 R
(4.000000) can0 66C#4C4E1D R
"""


@pytest.fixture
def small_log(tmp_path):
    path = tmp_path / "small.log"
    path.write_text(SMALL_LOG)
    return path


def decoded(db, source, fct, path, **options):
    """(t, phys) of one value, straight from db.trace."""
    out = []
    for event in db.trace(source, **options):
        if isinstance(event, bapdb.Message) and event.fct_name == fct:
            for entry in event.entries:
                if entry.path == path:
                    out.append((event.t, entry.phys))
    return out


def steps(ax):
    return [line for line in ax.lines if line.get_drawstyle() == "steps-post"]


def marks(ax):
    return sorted((round(line.get_xdata()[0], 6), line.get_gid()) for line in ax.lines
                  if line.get_gid() and ":" in line.get_gid())


def test_numbers_are_steps_of_the_decoded_values_with_marks(audio_db, audio_id_map, small_log):
    figure = plot(audio_db, str(small_log), ["Audio.Volume.Level", "Audio.Mute.State"], id_map=audio_id_map)
    volume, mute = figure.axes
    expected = decoded(audio_db, str(small_log), "Volume", "Level", id_map=audio_id_map)
    assert [v for _, v in expected] == [30, 32, 28, 29]
    (line,) = steps(volume)
    assert list(line.get_xdata()) == [t for t, _ in expected]
    assert list(line.get_ydata()) == [v for _, v in expected]
    assert volume.get_title(loc="left") == "Audio.Volume.Level"
    # The enum's texts on its axis, at its codes.
    (line,) = steps(mute)
    assert list(line.get_ydata()) == [1, 0]
    assert [t.get_text() for t in mute.get_yticklabels()] == ["Off", "On"]
    assert list(mute.get_yticks()) == [0, 1]
    # Volume's Error and the break without header; Mute gets only the break.
    assert marks(volume) == [(2.0, "error:Volume"), (2.5, "break:orphan-continuation")]
    assert marks(mute) == [(2.5, "break:orphan-continuation")]
    assert figure.axes[-1].get_xlabel() == "time [s]"


def test_strings_are_labelled_events_and_units_label_the_axis(audio_db, audio_id_map):
    figure = plot(audio_db, str(BUNDLED), ["Audio.ActiveSource.Name", "Audio.HeartbeatTime.Interval"],
                  id_map=audio_id_map)
    name, interval = figure.axes
    assert [text.get_text() for text in name.texts] == ["''", "''", "Bluetooth"]
    (events,) = name.lines
    assert list(events.get_xdata()) == pytest.approx([9.461, 20.198, 20.448])
    assert interval.get_ylabel() == "s"
    assert list(steps(interval)[0].get_ydata()) == [10, 10]
    assert marks(name) == []


def test_wildcards_overlay_and_time_window(audio_db, audio_id_map, small_log):
    # * stays within a part: Audio.*.LSG_Class is BAP_Config's, not the copy in GetAll's StatusAll.
    figure = plot(audio_db, str(BUNDLED), "Audio.*.LSG_Class", id_map=audio_id_map)
    assert [ax.get_title(loc="left") for ax in figure.axes] == ["Audio.BAP_Config.LSG_Class"]
    figure = plot(audio_db, str(BUNDLED), ["Audio.GetAll.*.LSG_?lass", "Audio.Volume.Level"], id_map=audio_id_map)
    assert [ax.get_title(loc="left") for ax in figure.axes] == ["Audio.GetAll.BAP_Config.LSG_Class",
                                                                 "Audio.Volume.Level"]

    figure = plot(audio_db, str(small_log), ["Audio.Mute.State", "Audio.Volume.Level"], id_map=audio_id_map,
                  overlay=True, start=0.5, stop=3.2)
    (ax,) = figure.axes
    mute, volume = steps(ax)
    assert list(volume.get_xdata()) == [1.0, 3.0]
    assert list(mute.get_xdata()) == [1.5]
    assert ax.get_xlim() == (0.5, 3.2)
    assert [t.get_text() for t in ax.get_legend().get_texts()] == ["Audio.Mute.State", "Audio.Volume.Level"]
    assert marks(ax) == [(2.0, "error:Volume"), (2.5, "break:orphan-continuation")]


@pytest.mark.parametrize("signals, error", [
    (["Audio.Volume.Nothing"], "no values of Audio.Volume.Nothing"),
    (["Audio.Volume.Level", "Radio.*.*"], "no values of Radio.*.*"),
    ([], "no signal given"),
])
def test_signals_that_match_nothing(audio_db, audio_id_map, signals, error):
    with pytest.raises(ValueError, match=error.replace("*", r"\*").replace(".", r"\.")):
        plot(audio_db, str(BUNDLED), signals, id_map=audio_id_map)


def run_plot(*args, cwd):
    # The package this test imported, whatever the working directory.
    package_dir = os.path.dirname(os.path.dirname(os.path.abspath(bapdb.__file__)))
    env = dict(os.environ, MPLBACKEND="Agg",
               PYTHONPATH=os.pathsep.join([package_dir, os.environ.get("PYTHONPATH", "")]))
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return subprocess.run([sys.executable, "-m", "bapdb", "plot", *args], cwd=cwd, env=env,
                          capture_output=True, text=True, timeout=120)


def test_plot_is_the_package_function():
    # The function shadows its submodule in the package; from bapdb.plot import ... still works.
    from bapdb.plot import collect  # noqa: F401
    assert bapdb.plot is sys.modules["bapdb.plot"].plot is plot


def test_command_writes_png_svg_and_pdf(descriptions, tmp_path):
    args = ["Audio_Config.xml", "Audio_LCU.xml", "--input", str(BUNDLED), "--id-map", "audio.idmap",
            "Audio.Volume.Level", "--signal", "Audio.Mute.State"]
    magic = {".png": b"\x89PNG", ".svg": b"<?xml", ".pdf": b"%PDF"}
    for suffix, start in magic.items():
        out = tmp_path / ("plot" + suffix)
        result = run_plot(*args, "-o", str(out), cwd=descriptions)
        assert result.returncode == 0, result.stderr
        assert out.read_bytes().startswith(start)


@pytest.mark.parametrize("args, status, message", [
    (["--input", "LOG", "Audio.Volume.Level", "-o", "x.png"], 2, "no description given"),
    (["Audio_Config.xml", "--input", "LOG", "-o", "x.png"], 2, "no signal given"),
    (["Audio_Config.xml", "--input", "LOG", "Audio.Volume.Level", "-o", "x.jpg"], 2, "does not end in .png"),
    (["Audio_Config.xml", "--input", "LOG", "Audio.Volume.Level"], 2, "no display for a window"),
    (["Audio_Config.xml", "Audio_LCU.xml", "--input", "LOG", "--id-map", "audio.idmap", "Audio.Volume.Lvl",
      "-o", "x.png"], 1, "no values of Audio.Volume.Lvl"),
    (["Audio_Config.xml", "--input", "missing.log", "Audio.Volume.Level", "-o", "x.png"], 1, "missing.log"),
])
def test_command_errors(descriptions, args, status, message):
    args = [str(BUNDLED) if a == "LOG" else a for a in args]
    result = run_plot(*args, cwd=descriptions)
    assert result.returncode == status
    assert message in result.stderr
