"""Lifetimes and threads: messages outlive the next decode and their database; no growth in a loop;
several threads on one database and imports from several threads."""
import gc
import threading

import pytest

import bapdb
from conftest import SANITIZED


def test_entries_stay_after_the_next_decode(db):
    first = db.decode("Radio", "Volume", "Status", b"\x0c")
    entries = first.entries
    second = db.decode("Radio", "Volume", "Status", b"\x1e")
    assert [e.raw for e in entries] == [12] and first.to_dict() == {"Volume": 12}
    assert second.to_dict() == {"Volume": 30}
    del first
    gc.collect()
    assert entries[0].raw == 12 and entries[0].data == b"\x0c"


def test_database_dropped_or_closed_before_its_messages(example_files):
    db = bapdb.Database(example_files[0], example_files[1:])
    message = db.decode("Radio", "StationName", "Status", b"\x08BAYERN 3")
    tree = message.tree
    lsg = db.lsg("Radio")
    del db
    gc.collect()
    assert message.to_dict() == {"StationName": "BAYERN 3"}
    assert tree[0].entry.symbol == "BAYERN 3" and message.lsg_name == "Radio"
    assert lsg.function("Volume").parameters("Status")[0].name == "Volume"

    with bapdb.Database(example_files[0], example_files[1:]) as closing:
        kept = closing.decode("Radio", "Volume", "Status", b"\x0c")
    assert closing.closed
    with pytest.raises(ValueError, match="closed"):
        closing.decode("Radio", "Volume", "Status", b"\x0c")
    with pytest.raises(ValueError, match="closed"):
        closing.lsgs
    closing.close()  # twice is fine
    assert kept.to_json().startswith('{"lsg":42')


def resident_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


@pytest.mark.skipif(SANITIZED, reason="the sanitizer's quarantine holds freed memory")
def test_decode_in_a_loop_does_not_grow(db):
    def run(count):
        for i in range(count):
            message = db.decode("Telephone", "PhoneBook", "Status", "0100020441 6E 6E 61 03 42 65 6E")
            message.to_dict()
            message.entries
            message.tree

    run(20000)
    before = resident_kib()
    run(100000)
    assert resident_kib() - before < 2048


def test_many_messages_alive_at_once(db):
    messages = [db.decode("Radio", "Volume", "Status", bytes([i])) for i in range(200)]
    assert [m.to_dict()["Volume"] for m in messages] == list(range(200))
    del messages
    assert db.decode("Radio", "Volume", "Status", b"\x05").to_dict() == {"Volume": 5}


def test_threads_share_one_database(db):
    long_name = bytes([255]) + b"x" * 4094  # long enough to decode with the GIL released
    failures = []

    def work(seed):
        try:
            for i in range(300):
                value = (seed * 31 + i) % 31
                assert db.decode("Radio", "Volume", "Status", bytes([value])).to_dict() == {"Volume": value}
                if i % 50 == 0:
                    assert db.decode("Radio", "StationName", "Status", long_name).entries[0].kind == "string"
        except Exception as error:  # reported below, in the main thread
            failures.append(error)

    threads = [threading.Thread(target=work, args=(n,)) for n in range(6)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []


def test_imports_from_several_threads(example_files):
    results = []

    def load():
        loaded = bapdb.Database(example_files[0], example_files[1:])
        results.append(loaded.decode("Radio", "Band", "Status", b"\x02").to_dict())

    threads = [threading.Thread(target=load) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [{"Band": "DAB"}] * 4


def test_close_while_other_threads_decode(example_files):
    db = bapdb.Database(example_files[0], example_files[1:])
    long_name = bytes([255]) + b"x" * 4094
    outcomes = []

    def work():
        try:
            while True:
                message = db.decode("Radio", "StationName", "Status", long_name)
                assert message.entries[0].kind == "string"
        except ValueError as error:  # the database was closed
            outcomes.append(str(error))

    threads = [threading.Thread(target=work) for _ in range(4)]
    for thread in threads:
        thread.start()
    db.close()
    for thread in threads:
        thread.join()
    assert outcomes == ["the database is closed"] * 4
