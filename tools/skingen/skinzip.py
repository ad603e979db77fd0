#!/usr/bin/env python3
"""Packs a generated skin folder into a skin package: every file below FOLDER as a
deflated member named by its path with "/" between folders, in name order, with a fixed
date so that the package is the same at every build. No archive comment and no data
descriptors: the device's reader wants the end record last and sizes in the local headers.

    skinzip.py FOLDER PACKAGE
"""
import os
import sys
import zipfile


def main(folder, package):
    names = []
    for root, _, files in os.walk(folder):
        for name in files:
            names.append(os.path.relpath(os.path.join(root, name), folder).replace(os.sep, "/"))
    temporary = package + ".part"
    with zipfile.ZipFile(temporary, "w") as archive:
        for name in sorted(names):
            info = zipfile.ZipInfo(name, date_time=(2008, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(folder, name), "rb") as f:
                archive.writestr(info, f.read())
    os.replace(temporary, package)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
