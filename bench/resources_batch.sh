#!/bin/sh
# Build times of a thousand icon resources: one `tavrel compress` step per
# file (how tavrel_add_resources() worked before) against the one
# `tavrel update` step per call it makes now, under Ninja; and the same with
# EMBED (before: an embedding step per icon besides; now: the same single
# step), where a C file per icon is compiled into a static library.
#
#   bench/resources_batch.sh BUILD_DIR [CORES] [COUNT] [REPEATS]
#
# BUILD_DIR is a configured and built tree with the tool (the test or demo
# preset); it is installed into a scratch prefix. CORES is a taskset list
# (default 2,3), the build runs one job per core in it; COUNT icons (default
# 1000, 32x32 PNG, made here by a small PNG writer) and REPEATS runs of
# each figure (default 3), of which the smallest and the median are shown.
set -eu

build_dir=$(cd "$1" && pwd)
cores=${2:-2,3}
count=${3:-1000}
repeats=${4:-3}
jobs=$(taskset -c "$cores" nproc)
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-resources-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null

# The icons: a disc of a colour of their own on a transparent ground, with
# a few bright pixels, so that no two are alike.
mkdir -p "$work/project/icons"
python3 - "$work/project/icons" "$count" <<'EOF'
import struct, sys, zlib

folder, count = sys.argv[1], int(sys.argv[2])

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

for i in range(count):
    colour = ((i * 37) % 256, (i * 91) % 256, (i * 53) % 256)
    rows = b""
    for y in range(32):
        row = b"\0"  # filter: none
        for x in range(32):
            inside = (x - 15.5) ** 2 + (y - 15.5) ** 2 < (10 + i % 5) ** 2
            spark = (x * 7 + y * 13 + i) % 61 == 0
            pixel = (255, 255, 255, 255) if spark else colour + (255,) if inside else (0, 0, 0, 0)
            row += bytes(pixel)
        rows += row
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 32, 32, 8, 6, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    with open("%s/icon%04d.png" % (folder, i), "wb") as f:
        f.write(png)
EOF

cat > "$work/project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(Icons C)
find_package(Tavrel REQUIRED)
file(GLOB icons "${CMAKE_CURRENT_SOURCE_DIR}/icons/*.png")
if(FORM MATCHES "embed")
  # The arrays in a library: a C file to compile per icon besides.
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/none.c" "int icons_none;\n")
  add_library(icons STATIC "${CMAKE_CURRENT_BINARY_DIR}/none.c")
else()
  add_custom_target(icons ALL)
endif()
if(FORM MATCHES "^per-file")
  # One process per file, and with EMBED one more, as tavrel_add_resources()
  # ran them before.
  set(outputs "")
  foreach(icon IN LISTS icons)
    get_filename_component(stem "${icon}" NAME_WE)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/tavrel_resources/icons/${stem}")
    add_custom_command(OUTPUT "${out}.tvr"
      COMMAND Tavrel::tavrel compress -q -f "${icon}" "${out}.tvr"
      DEPENDS "${icon}" Tavrel::tavrel VERBATIM)
    list(APPEND outputs "${out}.tvr")
    if(FORM STREQUAL "per-file-embed")
      add_custom_command(OUTPUT "${out}.h" "${out}.c"
        COMMAND Tavrel::tavrel embed -q -f "${out}.tvr" --name-from "${icon}" -o "${out}.h" --source "${out}.c"
        DEPENDS "${out}.tvr" Tavrel::tavrel VERBATIM)
      list(APPEND outputs "${out}.h" "${out}.c")
    endif()
  endforeach()
  target_sources(icons PRIVATE ${outputs})
elseif(FORM STREQUAL "batch-embed")
  tavrel_add_resources(icons EMBED FILES ${icons})
else()
  tavrel_add_resources(icons FILES ${icons})
endif()
EOF

# seconds of `cmd` run `repeats` times after `prepare`: "smallest median"
timed() {
    prepare=$1
    shift
    times=""
    i=0
    while [ "$i" -lt "$repeats" ]; do
        eval "$prepare"
        start=$(date +%s.%N)
        taskset -c "$cores" nice "$@" >/dev/null
        end=$(date +%s.%N)
        times="$times $(echo "$end $start" | awk '{ print $1 - $2 }')"
        i=$((i + 1))
    done
    echo $times | tr ' ' '\n' | sort -n | awk '{ t[NR] = $1 } END { printf "%.2f s (median %.2f s)", t[1], t[int((NR + 1) / 2)] }'
}

echo "$count icons of 32x32, Ninja -j$jobs on cores $cores, best of $repeats:"
for form in per-file batch per-file-embed batch-embed; do
    b="$work/build-$form"
    configure="rm -rf '$b'; cmake -S '$work/project' -B '$b' -G Ninja -DFORM=$form -DCMAKE_PREFIX_PATH='$work/prefix' >/dev/null"
    full=$(timed "$configure" ninja -C "$b" -j "$jobs")
    noop=$(timed ":" ninja -C "$b" -j "$jobs")
    one=$(timed "touch '$work/project/icons/icon0007.png'" ninja -C "$b" -j "$jobs")
    echo "  $form: full build $full; no-op build $noop; one icon changed $one"
done
