#!/usr/bin/env bash
# Every relative link and picture in README.md and docs/*.md leads somewhere:
# the file exists, and a #part names a heading of the file it points into.
# Needs no program: the argument (the built program) is not used.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
command -v python3 >/dev/null || { echo "SKIP: python3 is missing: install python3 (scripts/test does)"; exit 77; }

python3 - "$ROOT" <<'PY'
import os, re, sys
root = sys.argv[1]
docs = [os.path.join(root, "README.md")] + sorted(
    os.path.join(root, "docs", f) for f in os.listdir(os.path.join(root, "docs")) if f.endswith(".md"))

def prose(path):
    """The text outside fenced blocks and code spans, where links are links."""
    text = open(path, encoding="utf-8").read()
    text = re.sub(r"^```.*?^```", "", text, flags=re.M | re.S)
    return re.sub(r"`[^`\n]*`", "", text)

def anchors(path):
    """Headings as GitHub names them: lower case, punctuation dropped, spaces as hyphens."""
    names = set()
    for line in re.sub(r"^```.*?^```", "", open(path, encoding="utf-8").read(), flags=re.M | re.S).splitlines():
        m = re.match(r"#{1,6} (.*)", line)
        if m:
            names.add(re.sub(r"[^\w\- ]", "", m.group(1).strip().lower()).replace(" ", "-"))
    return names

broken = []
for doc in docs:
    for target in re.findall(r"\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)", prose(doc)):
        if re.match(r"[a-z]+:", target):
            continue  # an address elsewhere: not checked here
        path, _, part = target.partition("#")
        full = os.path.normpath(os.path.join(os.path.dirname(doc), path)) if path else doc
        where = os.path.relpath(doc, root)
        if not os.path.exists(full):
            broken.append(f"{where}: {target} leads to no file")
        elif part and full.endswith(".md") and part not in anchors(full):
            broken.append(f"{where}: {target}: no heading of {os.path.relpath(full, root)} is named #{part}")
for line in broken:
    print("FAIL:", line, file=sys.stderr)
if broken:
    print("FAIL: fix the links above: a moved file or renamed heading is named where it used to be", file=sys.stderr)
    sys.exit(1)
print(f"{len(docs)} documents, every relative link and picture leads somewhere")
PY
