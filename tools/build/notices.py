#!/usr/bin/env python3
"""Writes NOTICES.txt for one package: Quorvel's own licence, then the
licence of each piece of others' work that package carries, quoted from the
Debian copyright file of the package it was built from.

    notices.py LIST PACKAGE LICENSE VERSION OUT

LIST (packaging/notices.list) has one block per piece, blank-line separated:
    name:      what a reader knows it by
    in:        the packages carrying it (windows, web)
    what:      one line on how it is carried
    copyright: a Debian copyright file
    files:     Files patterns of that (machine-readable) file: their
               paragraphs and the licence texts they name are quoted
    lines:     or FIRST | LAST: the lines from FIRST to LAST, for a file in
               free form (neither: the whole file)
"""
import re
import sys


def fail(message):
    sys.exit(f"notices.py: {message}")


def read_blocks(path):
    blocks = []
    block = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith("#"):
                continue
            if not line.strip():
                if block:
                    blocks.append(block)
                block = {}
                continue
            key, sep, value = line.partition(":")
            if not sep:
                fail(f"{path}:{number}: a line without 'key: value'")
            block[key.strip()] = value.strip()
    if block:
        blocks.append(block)
    return blocks


def paragraphs(text):
    """The copyright file's paragraphs, each a list of (field, value lines)."""
    result = []
    for chunk in re.split(r"\n[ \t]*\n", text):
        fields = []
        for line in chunk.split("\n"):
            if not line.strip():
                continue
            if line[0] in " \t" and fields:
                fields[-1][1].append(line)
            else:
                key, _, value = line.partition(":")
                fields.append((key, [value.strip()] if value.strip() else []))
        if fields:
            result.append(fields)
    return result


def field(paragraph, name):
    for key, value in paragraph:
        if key == name:
            return value
    return None


def licence_names(expression):
    # "A or B", "A and B", "A, and B", "GPL-2+ with X exception": each name.
    expression = re.sub(r"\bwith .*? exception\b", "", expression)
    return [n.strip() for n in re.split(r",?\s+(?:or|and)\s+|,\s*", expression) if n.strip()]


def quote_dep5(text, patterns, where):
    chosen = []
    standalone = {}
    for p in paragraphs(text):
        files = field(p, "Files")
        licence = field(p, "License")
        if files is None and licence is not None:
            standalone.setdefault(licence[0], p)
        elif files is not None:
            tokens = " ".join(files).split()
            if any(t in patterns for t in tokens):
                chosen.append(p)
    if len(chosen) == 0:
        fail(f"{where}: no paragraph with Files {' '.join(patterns)}")
    out = []
    needed = []
    for p in chosen:
        for key, value in p:
            if key in ("Files", "Copyright", "License", "License-Grant", "Comment"):
                out.append(f"{key}: {value[0] if value else ''}".rstrip())
                out.extend(value[1:])
        out.append("")
        licence = field(p, "License")
        if licence:
            needed += [n for n in licence_names(licence[0]) if n not in needed]
    for name in needed:
        p = standalone.get(name)
        if p is None:
            continue  # named only (public domain and the like)
        value = field(p, "License")
        out.append(f"License: {value[0]}")
        out.extend(value[1:])
        # A licence Debian keeps in /usr/share/common-licenses: its text from there.
        reference = field(p, "Reference")
        if len(value) == 1 and reference:
            try:
                with open(reference[0], encoding="utf-8") as f:
                    out.extend(" " + line if line.strip() else " ." for line in f.read().rstrip().split("\n"))
            except OSError as e:
                fail(f"{where}: cannot read {reference[0]} ({e.strerror}), which License: {name} refers to")
        out.append("")
    return "\n".join(out)


def quote_lines(text, first, last, where):
    lines = text.split("\n")
    start = next((i for i, l in enumerate(lines) if l.strip() == first), None)
    if start is None:
        fail(f"{where}: no line '{first}'")
    end = next((i for i in range(start, len(lines)) if lines[i].strip() == last), None)
    if end is None:
        fail(f"{where}: no line '{last}' after '{first}'")
    return "\n".join(lines[start:end + 1]) + "\n"


def main():
    if len(sys.argv) != 6:
        fail("usage: notices.py LIST PACKAGE LICENSE VERSION OUT")
    list_path, package, licence_path, version, out_path = sys.argv[1:]
    with open(licence_path, encoding="utf-8") as f:
        own = f.read()
    parts = [
        f"Quorvel {version}\n\nQuorvel is free software under the zlib licence:\n\n{own}\n",
        "Others' work this package carries, each with its licence (quoted from\n"
        "the Debian copyright file of the package it was built from):\n",
    ]
    pieces = [b for b in read_blocks(list_path) if package in b.get("in", "").split()]
    if not pieces:
        fail(f"{list_path} names nothing for the package '{package}'")
    for block in pieces:
        for key in ("name", "what", "copyright"):
            if key not in block:
                fail(f"{list_path}: a block without '{key}'")
        path = block["copyright"]
        try:
            with open(path, encoding="utf-8") as f:
                text = f.read()
        except OSError as e:
            fail(f"cannot read {path} ({e.strerror}): install the package that holds it "
                 "(scripts/windows-deps.sh and scripts/web-deps.sh list them)")
        if "files" in block:
            body = quote_dep5(text, block["files"].split(), path)
        elif "lines" in block:
            first, _, last = block["lines"].partition("|")
            body = quote_lines(text, first.strip(), last.strip(), path)
        else:
            body = text
        rule = "=" * 76
        parts.append(f"{rule}\n{block['name']}\n{block['what']}\nFrom {path}:\n{rule}\n\n{body.rstrip()}\n")
    text = "\n".join(parts)
    # CRLF: the file is read with Notepad and shown on the installer's licence page.
    if package == "windows":
        text = text.replace("\n", "\r\n")
    with open(out_path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


main()
