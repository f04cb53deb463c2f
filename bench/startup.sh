#!/usr/bin/env bash
# Start-up of the tavrel tool, as whole processes: /bin/true, lz4 -V (when
# installed) and, for each tool given, tavrel -V and the compression of a
# 32x32 PNG icon over its earlier output. Prints the table of
# bench/README.md ("Start-up of the tool"): medians of RUNS runs each.
#
#   bench/startup.sh [-c CPU] [-n RUNS] TOOL [TOOL...]
#   bench/startup.sh -c 6 build/demo/tools/tavrel/tavrel
#   bench/startup.sh -c 6 old/tavrel build/demo/tools/tavrel/tavrel   # before and after
#
# -c pins every run to one core (taskset); without it the figures spread
# more. The commands take turns run by run, so that other load on the
# machine falls on all of them alike. Needs python3 (its standard library).
set -euo pipefail

cpu=""
runs=400
while getopts "c:n:" opt; do
    case $opt in
    c) cpu=$OPTARG ;;
    n) runs=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if [[ $# -eq 0 ]]; then
    echo "usage: $0 [-c CPU] [-n RUNS] TOOL [TOOL...]" >&2
    exit 2
fi

# Each tool as given (for the table) and by its full path (the runs happen elsewhere).
tools=()
for tool in "$@"; do
    [[ -x $tool ]] || { echo "$0: $tool: not an executable" >&2; exit 2; }
    tools+=("$tool" "$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")")
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pin=()
[[ -n $cpu ]] && pin=(taskset -c "$cpu")

cd "$work"
"${pin[@]}" python3 - "$runs" "${tools[@]}" <<'EOF'
import os, shutil, statistics, struct, sys, time, zlib

runs = int(sys.argv[1])
tools = list(zip(sys.argv[2::2], sys.argv[3::2]))  # (as given, full path)

# The icon: a 32x32 RGBA PNG, a shaded disc with a dark rim on transparency.
def icon():
    rows = b""
    for y in range(32):
        rows += b"\0"
        for x in range(32):
            d = (x - 15.5) ** 2 + (y - 15.5) ** 2
            rows += bytes((200, 60 + 4 * y, 40 + 5 * x, 255) if d < 196 else
                          (20, 20, 20, 255) if d < 240.25 else (0, 0, 0, 0))
    chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 32, 32, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))

with open("icon.png", "wb") as f:
    f.write(icon())

commands = [("/bin/true", ["/bin/true"])]
lz4 = shutil.which("lz4")
if lz4:
    commands.append(("lz4 -V", [lz4, "-V"]))
for i, (label, tool) in enumerate(tools):
    out = "icon%d.tvr" % i
    commands.append((label + " -V", [tool, "-V"]))
    commands.append((label + " compress -f icon.png " + out, [tool, "compress", "-f", "icon.png", out]))

quiet = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]

def once(argv):
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=quiet)
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit("%s: exit status %d" % (" ".join(argv), status))
    return elapsed

for _, argv in commands:  # warm the page cache and the outputs
    for _ in range(5):
        once(argv)
times = [[] for _ in commands]
for _ in range(runs):
    for i, (_, argv) in enumerate(commands):
        times[i].append(once(argv))

medians = [statistics.median(t) * 1000 for t in times]
print("| Command | Median | Above /bin/true | Runs |")
print("|---|---:|---:|---:|")
for (label, _), median in zip(commands, medians):
    print("| `%s` | %.2f ms | %.2f ms | %d |" % (label, median, median - medians[0], runs))
EOF
