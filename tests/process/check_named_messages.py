#!/usr/bin/env python3
"""Fails when a window message is written as a raw WM_USER offset outside a
message header: every message a window gets is named, with its one payload,
in a header next to the window (a file whose name ends in "Messages.h"), and
its senders and receiver use the name.

usage: check_named_messages.py <source root> [<folder> ...]

The folders are those of the suite's own code (the platform layers emulate
the system and keep their own message numbers)."""
import os
import re
import sys

from check_no_detach import strip_comments

RAW = re.compile(r"\bWM_USER\s*\+")
SOURCES = (".cpp", ".cc", ".c", ".h", ".hpp")
HEADER_END = "Messages.h"
FOLDERS = ("client", "cloud", "contacts", "filestore", "reader", "common", "records", "security_client",
           "strings_en", "strings_ch")


def raw_uses(root, folders):
    found = []
    for folder in folders:
        for dirpath, _, filenames in os.walk(os.path.join(root, folder)):
            for name in filenames:
                if not name.endswith(SOURCES) or name.endswith(HEADER_END):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = strip_comments(f.read())
                for m in RAW.finditer(text):
                    line = text.count("\n", 0, m.start()) + 1
                    found.append("%s:%d" % (os.path.relpath(path, root).replace(os.sep, "/"), line))
    return found


def main(argv):
    root = argv[1]
    folders = argv[2:] or FOLDERS
    found = raw_uses(root, folders)
    for f in found:
        print("raw WM_USER offset: %s" % f)
    if found:
        print("name the message, with its payload, in the receiving window's *Messages.h and use the name")
        return 1
    print("every WM_USER message is named in a message header")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
