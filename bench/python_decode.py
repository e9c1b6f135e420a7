#!/usr/bin/python3
"""Decoding through Python: bapdb's db.decode(...).to_dict() against canmatrix's Frame.decode on the same
11-signal, 8-byte frame (eight nibbles, a signed byte, a scaled word, a scaled byte).

Usage: PYTHONPATH=build/python /usr/bin/python3 bench/python_decode.py [--seconds S] [--smoke]
Prints microseconds per call for each variant and whether db.decode(...).to_dict() is at least three
times as fast as canmatrix's lazy Frame.decode. --smoke runs each variant briefly and checks only that
both decoders agree.
"""
import argparse
import logging
import pathlib
import sys
import tempfile
import time

import bapdb

# canmatrix tells at import which of its optional formats are missing; they are not used here.
logging.getLogger("canmatrix").setLevel(logging.ERROR)
import canmatrix  # noqa: E402

# (name, BAP basis type, exponent, step, canmatrix start bit, bits, signed, factor)
SIGNALS = [
    ("N0", "TUNibble", 0, 1, 4, 4, False, 1),
    ("N1", "TUNibble", 0, 1, 0, 4, False, 1),
    ("N2", "TUNibble", 0, 1, 12, 4, False, 1),
    ("N3", "TUNibble", 0, 1, 8, 4, False, 1),
    ("N4", "TUNibble", 0, 1, 20, 4, False, 1),
    ("N5", "TUNibble", 0, 1, 16, 4, False, 1),
    ("N6", "TUNibble", 0, 1, 28, 4, False, 1),
    ("N7", "TUNibble", 0, 1, 24, 4, False, 1),
    ("Temperature", "TSByte", 0, 1, 32, 8, True, 1),
    ("Speed", "TUWord", -2, 5, 40, 16, False, 0.05),
    ("Pressure", "TUByte", -1, 5, 56, 8, False, 0.5),
]
PAYLOAD = bytes.fromhex("1234567880e80364")


def write_description(folder):
    params = []
    for position, (name, basis, exponent, step, *_rest) in enumerate(SIGNALS, 1):
        params.append(f"""        <PUParam>
          <ParamName>{name}</ParamName>
          <PUParamType><TNumber><BasisDataType><{basis}/></BasisDataType><Exponent>{exponent}</Exponent>
            <RangeMin>-128</RangeMin><RangeMax>65535</RangeMax><Step>{step}</Step><Unit UnitRef="U_NONE"/></TNumber></PUParamType>
          <PUParamOPType><PReportStatus><ParamPos>{position}</ParamPos></PReportStatus></PUParamOPType>
        </PUParam>
""")
    version = "".join(f"""        <PUParam>
          <ParamName>{name}</ParamName>
          <PUParamType><TNumber><BasisDataType><TUByte/></BasisDataType><Exponent>0</Exponent>
            <RangeMin>{value}</RangeMin><RangeMax>{value}</RangeMax><Step>1</Step><Unit UnitRef="U_NONE"/></TNumber></PUParamType>
          <PUParamOPType><PReportStatus><ParamPos>{position}</ParamPos></PReportStatus></PUParamOPType>
        </PUParam>
""" for position, (name, value) in enumerate(
        [("BAP_Version_major", 3), ("BAP_Version_minor", 0), ("LSG_Version_major", 1), ("LSG_Version_minor", 0)], 1))
    catalog = f"""<?xml version="1.0" encoding="ISO-8859-1"?>
<FunctionCatalog>
  <Definition><UnitDef UnitID="U_NONE"><UnitDefName>not defined</UnitDefName></UnitDef></Definition>
  <FBlock>
    <FBlockID>0x30</FBlockID>
    <FBlockName>Bench</FBlockName>
    <Function><FunctionID>2</FunctionID><FunctionName>BAP_Config</FunctionName>
      <FunctionClass><Property><PUnclassified>
{version}      </PUnclassified></Property></FunctionClass></Function>
    <Function><FunctionID>16</FunctionID><FunctionName>Engine</FunctionName>
      <FunctionClass><Property><PUnclassified>
{"".join(params)}      </PUnclassified></Property></FunctionClass></Function>
  </FBlock>
</FunctionCatalog>
"""
    fct = """      <Fct id="{id}" name="{name}"><Property>
          <RX dataType="fixed" opCode="Get"><CanNoneSegInterface canMessage="Req"/></RX>
          <TX dataType="fixed" opCode="Status-Error"><CanNoneSegInterface canMessage="Rsp"/></TX>
      </Property></Fct>
"""
    config = f"""<?xml version="1.0" encoding="ISO-8859-1"?>
<Config>
  <ALsg id="0x30" name="Bench"><LsgConfig>
      <BapConfig PVMajor="3" PVMinor="0" DFMajor="1" DFMinor="0"/>
{fct.format(id=2, name="BAP_Config")}{fct.format(id=16, name="Engine")}  </LsgConfig></ALsg>
</Config>
"""
    (folder / "Config.xml").write_text(config, encoding="latin-1")
    (folder / "Catalog.xml").write_text(catalog, encoding="latin-1")
    return folder / "Config.xml", folder / "Catalog.xml"


def make_frame():
    frame = canmatrix.Frame("Engine", arbitration_id=canmatrix.ArbitrationId(0x123), size=8)
    for name, _basis, _exponent, _step, start, bits, signed, factor in SIGNALS:
        frame.add_signal(canmatrix.Signal(name, start_bit=start, size=bits, is_little_endian=True,
                                          is_signed=signed, factor=factor))
    return frame


def per_call(function, seconds):
    count = 1000
    while True:
        begin = time.perf_counter()
        for _ in range(count):
            function()
        elapsed = time.perf_counter() - begin
        if elapsed >= seconds:
            return elapsed / count * 1e6
        count *= 2


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=1.0, help="least time per measurement")
    parser.add_argument("--smoke", action="store_true", help="a short run that checks agreement only")
    args = parser.parse_args()
    seconds = 0.01 if args.smoke else args.seconds

    with tempfile.TemporaryDirectory() as scratch:
        config, catalog = write_description(pathlib.Path(scratch))
        db = bapdb.Database(config, [catalog])
        frame = make_frame()

        ours = db.decode("Bench", "Engine", "Status", PAYLOAD).to_dict()
        theirs = {name: signal.phys_value for name, signal in frame.decode(bytearray(PAYLOAD)).items()}
        if set(ours) != set(theirs) or any(abs(float(ours[k]) - float(theirs[k])) > 1e-9 for k in ours):
            print(f"the decoders disagree:\n  bapdb     {ours}\n  canmatrix {theirs}", file=sys.stderr)
            return 1

        data = bytearray(PAYLOAD)
        results = [
            ("canmatrix Frame.decode (lazy)", per_call(lambda: frame.decode(data), seconds)),
            ("canmatrix Frame.decode + phys values",
             per_call(lambda: {n: s.phys_value for n, s in frame.decode(data).items()}, seconds)),
            ("bapdb db.decode(names).to_dict()",
             per_call(lambda: db.decode("Bench", "Engine", "Status", PAYLOAD).to_dict(), seconds)),
            ("bapdb db.decode(numbers).to_dict()",
             per_call(lambda: db.decode(0x30, 16, 4, PAYLOAD).to_dict(), seconds)),
            ("bapdb db.decode(numbers) only", per_call(lambda: db.decode(0x30, 16, 4, PAYLOAD), seconds)),
            ("bapdb db.decode(...).entries",
             per_call(lambda: db.decode(0x30, 16, 4, PAYLOAD).entries, seconds)),
        ]
    for name, micros in results:
        print(f"{name:42s} {micros:8.2f} us")
    lazy, ours = results[0][1], results[2][1]
    verdict = "met" if lazy / ours >= 3 else "missed"
    print(f"db.decode(...).to_dict() is {lazy / ours:.1f}x as fast as canmatrix's lazy Frame.decode "
          f"(target 3x: {verdict})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
