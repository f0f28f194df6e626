#!/usr/bin/python3
# The golden messages between the C++ and the Python runtime: the Python modules generated from
# the same definitions parse every golden row's bytes, write them back unchanged, and hand the
# bytes and their text form to the C++ peer, which must read both as its own message. Retained
# rows must come back as the C++ side writes them, rejected ones must fail in Python too.
#   python_round_trip_test.py SOURCE_DIR BUILD_DIR PEER PYTHON_MODULES_DIR
import glob
import os
import subprocess
import sys
import tempfile

peer, modules = sys.argv[3], sys.argv[4]
sys.path.insert(0, modules)

from google.protobuf import message, symbol_database, text_format  # noqa: E402

for path in sorted(glob.glob(os.path.join(modules, "v1beta2", "*_pb2.py"))):
    __import__("v1beta2." + os.path.basename(path)[:-3])
symbols = symbol_database.Default()


def parsed(type_name, hex_bytes):
    m = symbols.GetSymbol(type_name)()
    m.ParseFromString(b"" if hex_bytes == "-" else bytes.fromhex(hex_bytes))
    return m


def hex_of(data):
    return data.hex().upper() or "-"


rows = subprocess.run([peer, "dump"], check=True, capture_output=True, text=True).stdout.splitlines()
failures = []
back = []
counts = {"golden": 0, "retained": 0, "rejected": 0}
for row in rows:
    kind, name, type_name, *data = row.split(" ")
    counts[kind] += 1
    if kind == "golden":
        m = parsed(type_name, data[0])
        if hex_of(m.SerializeToString()) != data[0]:
            failures.append(f"{name}: Python writes {hex_of(m.SerializeToString())}, golden {data[0]}")
        back.append(f"{name} {type_name} {hex_of(m.SerializeToString())} {text_format.MessageToString(m, as_one_line=True)}")
    elif kind == "retained":
        written = hex_of(parsed(type_name, data[0]).SerializeToString())
        if written != data[1]:
            failures.append(f"{name}: Python writes {written}, C++ {data[1]}")
    else:
        try:
            parsed(type_name, data[0])
            failures.append(f"{name}: Python parses what C++ rejects")
        except message.DecodeError:
            pass

if min(counts.values()) == 0:
    failures.append(f"the peer listed too few rows: {counts}")
with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
    f.write("\n".join(back) + "\n")
result = subprocess.run([peer, "check", f.name], capture_output=True, text=True)
os.unlink(f.name)
if result.returncode != 0:
    failures.append("the C++ peer does not read Python's messages:\n" + result.stderr)

print(f"{counts['golden']} golden, {counts['retained']} retained and {counts['rejected']} rejected rows")
for failure in failures:
    print("FAIL", failure)
sys.exit(1 if failures else 0)
