#!/usr/bin/env python3
"""Lists, per language file, the keys of en.xml it lacks and the keys it has
that en.xml does not, plus texts whose placeholders (%1, %2, ...) differ.

The reference is i18n/en.xml of the worktree, joined with en.xml of every
git revision given with --rev (e.g. --rev main --rev wip/some-branch), so
keys about to land can be translated early.

  tools/i18n_missing.py                    # every i18n/*.xml but en.xml
  tools/i18n_missing.py i18n/de.xml -v     # one file, with the English texts
  tools/i18n_missing.py --rev main --rev wip/x

Exit status 1 when anything is reported.
"""
import argparse
import collections
import os
import re
import subprocess
import sys
import xml.dom.minidom

SECTIONS = ("all", "string", "dialog", "menu")
PLACEHOLDER = re.compile(r"%(\d+)")


def _first(doc, tag):
    found = doc.getElementsByTagName(tag)
    return found[0] if found else None


def _children(node, tag):
    return [c for c in node.childNodes
            if c.nodeType == c.ELEMENT_NODE and c.tagName == tag]


def parse(data):
    """Key -> text, read the way the program's language map reads a file
    (first section of each name only, dlg groups in the dialog section;
    a key given twice keeps its last text)."""
    doc = xml.dom.minidom.parseString(data)
    texts = collections.OrderedDict()
    for name in SECTIONS:
        sec = _first(doc, name)
        if sec is None:
            continue
        for child in sec.childNodes:
            if child.nodeType != child.ELEMENT_NODE:
                continue
            if child.tagName == "str":
                texts[child.getAttribute("id")] = child.getAttribute("val")
            elif child.tagName == "dlg" and name == "dialog":
                prefix = child.getAttribute("id")
                for s in _children(child, "str"):
                    texts[prefix + "." + s.getAttribute("id")] = s.getAttribute("val")
    return texts


def placeholders(text):
    return collections.Counter(PLACEHOLDER.findall(text))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("files", nargs="*", help="language files (default: i18n/*.xml)")
    ap.add_argument("--rev", action="append", default=[],
                    help="also take the keys of en.xml at this git revision")
    ap.add_argument("-v", "--verbose", action="store_true",
                    help="print the English text of each missing key")
    args = ap.parse_args()

    i18n = os.path.join(root, "i18n")
    with open(os.path.join(i18n, "en.xml"), "rb") as f:
        ref = parse(f.read())
    for rev in args.rev:
        data = subprocess.run(["git", "-C", root, "show", rev + ":i18n/en.xml"],
                              check=True, capture_output=True).stdout
        for key, text in parse(data).items():
            ref.setdefault(key, text)

    files = args.files or sorted(
        os.path.join(i18n, n) for n in os.listdir(i18n)
        if n.endswith(".xml") and n != "en.xml")
    bad = False
    for path in files:
        name = os.path.basename(path)
        try:
            with open(path, "rb") as f:
                texts = parse(f.read())
        except Exception as e:  # parse errors are a finding, not a crash
            print("%s: cannot be read: %s" % (name, e))
            bad = True
            continue
        missing = [k for k in ref if k not in texts]
        extra = [k for k in texts if k not in ref]
        wrong = [k for k in ref if k in texts
                 and placeholders(ref[k]) != placeholders(texts[k])]
        empty = [k for k in ref if k in texts and ref[k] and not texts[k]]
        for label, keys in (("missing", missing), ("not in en.xml", extra),
                            ("placeholders differ", wrong), ("empty", empty)):
            if not keys:
                continue
            bad = True
            print("%s: %s (%d)" % (name, label, len(keys)))
            for k in keys:
                if args.verbose and k in ref:
                    print("  %s\t%s" % (k, ref[k].replace("\n", "\\n")))
                else:
                    print("  " + k)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
