"""db.check: the findings of 'bapdb check' record for record, from a log path and from python-can's
reader; synthetic conversations as tuples; the dataframe; bad options."""
import json

import pytest

from conftest import SOURCE, TRACES

AUDIO = TRACES / "lsg31_audio_startup"
GOLDEN = SOURCE / "tests" / "data" / "check"


def test_findings_are_the_commands_records(audio_db, audio_id_map):
    result = audio_db.check(str(AUDIO) + ".candump-L.log", id_map=audio_id_map)
    golden = (GOLDEN / "check_audio_json.out").read_text().splitlines()
    findings = list(result)
    assert [f.to_json() for f in findings] + [json.dumps({"summary": result.summary}, separators=(",", ":"))] == golden
    first = findings[0]
    assert (round(first.t, 6), first.bus, first.id, first.lsg, first.fct, first.op) == (0.679, "can0", 0x67C, 0x31, 1, 1)
    assert (first.kind, first.severity, first.frames) == ("function-list", "warning", [(4, 4)])
    assert first.to_dict()["text"] == first.text
    assert result.summary["kinds"]["heartbeat"] == 1


def test_python_can_reader_gives_the_same_findings(audio_db):
    can = pytest.importorskip("can")
    with can.LogReader(str(AUDIO) + ".asc") as reader:
        from_reader = [(round(f.t, 6), f.id, f.kind, f.text) for f in audio_db.check(reader)]
    from_path = [(round(f.t, 6), f.id, f.kind, f.text) for f in audio_db.check(str(AUDIO) + ".candump-L.log")]
    assert from_reader == from_path


def test_conversations_as_tuples(audio_db):
    get_volume = (0.0, 0x67C, bytes([0x1C, 0x4E]))  # Get of Volume (LSG 0x31, function 14)
    status = (0.4, 0x66C, bytes([0x4C, 0x4E, 0x05]))
    late = (2.5, 0x66C, bytes([0x4C, 0x4E, 0x05]))
    assert list(audio_db.check([get_volume, status], ids="all")) == []
    found = list(audio_db.check([get_volume, late], ids="all"))
    assert [(f.kind, f.severity) for f in found] == [("unanswered", "error")]
    assert "came late, after 2.5 s" in found[0].text
    assert [f.kind for f in audio_db.check([get_volume, late], ids="all", answer_timeout=3)] == []


def test_findings_dataframe(audio_db, audio_id_map):
    pytest.importorskip("pandas")
    frame = audio_db.findings_dataframe(str(AUDIO) + ".candump-L.log", id_map=audio_id_map)
    assert list(frame.columns) == ["t", "bus", "id", "ch", "lsg", "fct", "op", "kind", "severity", "text", "frames"]
    assert len(frame) == 14
    assert (frame["kind"] == "heartbeat").sum() == 1


@pytest.mark.parametrize("options, error", [
    ({"answer_timeout": 0}, "answer_timeout takes seconds above 0"),
    ({"heartbeat_slack": 0.5}, "heartbeat_slack takes a factor from 1 to 1e6"),
    ({"format": "pcap"}, "unknown log format 'pcap'"),
    ({"ids": ""}, "ids"),
])
def test_bad_options(audio_db, options, error):
    with pytest.raises(ValueError, match=error):
        audio_db.check(str(AUDIO) + ".candump-L.log", **options)


def test_a_missing_log(audio_db, tmp_path):
    with pytest.raises(OSError, match="nothing.log"):
        audio_db.check(str(tmp_path / "nothing.log"))


def test_auto_version_leaves_the_database_as_it_was(tmp_path):
    import bapdb
    from conftest import EXAMPLES

    config = (EXAMPLES / "trace" / "Audio_Config.xml").read_text()
    begin, end = config.index("    <LsgConfig>"), config.index("</LsgConfig>") + len("</LsgConfig>")
    config = config[:end] + "\n" + config[begin:end].replace('DFMinor="1"', 'DFMinor="2"') + config[end:]
    catalog = (EXAMPLES / "trace" / "Audio_LCU.xml").read_text()
    (tmp_path / "Two.xml").write_text(config)
    (tmp_path / "A31.xml").write_text(catalog)
    (tmp_path / "A32.xml").write_text(
        catalog.replace("<RangeMin>1</RangeMin><RangeMax>1</RangeMax>", "<RangeMin>2</RangeMin><RangeMax>2</RangeMax>"))
    db = bapdb.Database(tmp_path / "Two.xml", [tmp_path / "A31.xml", tmp_path / "A32.xml"],
                        version_filter="BapVersionFilter|1|49|3|0|3|2|")
    log = str(AUDIO) + ".candump-L.log"
    plain = [(f.kind, f.severity) for f in db.check(log)]
    assert ("version", "error") in plain
    chosen = list(db.check(log, auto_version=True))
    assert [f.text for f in chosen if f.severity == "info"] == [
        "--auto-version: LSG Audio (0x31): the unit speaks PV 3.0 DF 3.1: decoding with it from here on (was PV 3.0 DF 3.2)"]
    assert ("version", "error") not in [(f.kind, f.severity) for f in chosen]
    assert [(f.kind, f.severity) for f in db.check(log)] == plain
