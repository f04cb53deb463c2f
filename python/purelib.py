"""Prints where this interpreter looks for packages, relative to the install
prefix given (the argument): its purelib's path below the prefix when it
lies inside, else the purelib's layout from its "lib" folder on. For
python/CMakeLists.txt."""

import os
import sys
import sysconfig
from pathlib import PurePath

purelib = PurePath(sysconfig.get_path("purelib"))
prefix = PurePath(os.path.abspath(sys.argv[1]))
if purelib.is_relative_to(prefix):
    print(purelib.relative_to(prefix).as_posix())
else:
    parts = purelib.parts
    lib = max((i for i, part in enumerate(parts) if part.lower() == "lib"), default=None)
    print(PurePath(*parts[lib:]).as_posix() if lib is not None else "lib/python3/dist-packages")
