#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into tests/fuzz/seeds/<target>/.

The frame seeds follow the input layout of fuzz_frame.cpp; the script seeds are the
example scripts, their lines, and a few line ends and lengths worth starting from.
"""

import os

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SEEDS = os.path.join(HERE, "seeds")


def answer(seq, cmd, data=b"", status=b"\x80" * 6):
    body = bytes([0x2B + len(data), seq, cmd]) + data + b"\x04" + status + b"\x05"
    total = sum(body)
    digits = bytes(0x30 + ((total >> shift) & 0x0F) for shift in (12, 8, 4, 0))
    return b"\x01" + body + digits + b"\x03"


def chunk(delay_10ms, data):
    out = b""
    while True:  # one chunk carries at most 255 bytes
        out += bytes([delay_10ms, min(len(data), 255)]) + data[:255]
        data = data[255:]
        delay_10ms = 0
        if not data:
            return out


def request(cmd, data=b""):
    return bytes([cmd, len(data)]) + data


NEXT_ATTEMPT = b"\xff"
SEQ = 0x20  # the first SEQ after a reset


def frame_seeds():
    good = answer(SEQ, 0x4A)
    return {
        "worked_answer": request(0x4A) + chunk(1, good),
        "answer_with_data": request(0x2D, b"Hello") + chunk(1, answer(SEQ, 0x2D, b"12345,OK")),
        "wait_bytes_first": request(0x4A) + chunk(1, b"\x16" * 5) + chunk(50, b"\x16") + chunk(1, good),
        "split_answer": request(0x4A) + chunk(1, good[:7]) + chunk(150, good[7:]),
        "noise_then_answer": request(0x4A) + chunk(0, b"\x03\x05\x01\x7f\x00\x04") + chunk(1, good),
        "late_then_second": request(0x4A) + chunk(210, good) + NEXT_ATTEMPT + chunk(1, good),
        "no_answer": request(0x4A),
        "wrong_seq_twice": request(0x4A) + chunk(1, answer(SEQ + 1, 0x4A)) + NEXT_ATTEMPT
        + chunk(1, answer(SEQ + 1, 0x4A)),
        "status_error": request(0x31) + chunk(1, answer(SEQ, 0x31, b"", b"\xa3\x80\x80\x80\x80\x80")),
        "longest_answer": request(0x4A) + chunk(1, answer(SEQ, 0x4A, bytes(range(0x20, 0x20 + 212)))),
        "longest_request": request(0x2D, b"A" * 219) + chunk(1, answer(SEQ, 0x2D)),
        "too_long_request": request(0x2D, b"A" * 220),
        "raw_frame": good,
    }


LINE_SEEDS = {
    "command": b"45,Hello",
    "increment": b"+1+0+99;46,Batch 0099, label 000001 and 17 digits 12345678901234567",
    "escapes": b"47,Data with a\\ttab and a\\nline\\\\tfeed\\",
    "wait": b"#1500",
    "wait_negative": b"#-2147483649",
    "repeat": b"*2,PASS",
    "repeat_long_label": b"*10000, ABCDEFGHIJKLMNOP rest",
    "label": b":PASS",
    "message": b"^Two\\nlines",
    "clock": b"$",
    "description": b"@A description",
    "tab_note": b"47,data\tnote after a TAB",
    "long_line": b"45," + b"x" * 300 + b"\t" + b"y" * 300,
    "nul": b"45,before\x00after",
    "big_number": b"18446744073709551616,data",
}


def file_seeds():
    seeds = {}
    for name in sorted(os.listdir(os.path.join(ROOT, "examples"))):
        with open(os.path.join(ROOT, "examples", name), "rb") as f:
            seeds[name] = f.read()
    seeds["line_ends"] = b"@mixed\r\n74\n45,a\r46,b\r\r\n\r\n#10"
    seeds["lone_cr"] = b"74\r45,one\r46,two\r"
    seeds["description_nul"] = b"74\r\n@desc\x00ription\r\n@second\r\n"
    seeds["cp1251"] = bytes(range(0x80, 0x100)) + b"\r\n" + bytes(range(0x00, 0x80))
    return seeds


def write(target, seeds):
    folder = os.path.join(SEEDS, target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main():
    write("fuzz_frame", frame_seeds())
    write("fuzz_script_line", LINE_SEEDS)
    examples = file_seeds()
    write("fuzz_script_file", examples)
    lines = {}
    for name, text in examples.items():
        if name.endswith(".inp"):
            for i, line in enumerate(text.split(b"\r\n")):
                if line:
                    lines[f"{name}.{i}"] = line
    write("fuzz_script_line", lines)


if __name__ == "__main__":
    main()
