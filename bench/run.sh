#!/usr/bin/env bash
# Builds the benchmarks and prints one table of medians and ratios, every figure measured in
# this run on this machine. Each measurement runs in a fresh process, REPS times, the rounds
# interleaved so that a busy moment of the machine falls on every case alike.
#
#   bench/run.sh                      # 1,000,000 lines per case, 5 repetitions
#   KC_BENCH_LINES=100000 KC_BENCH_REPS=3 bench/run.sh   # a quick run
#
# KC_BENCH_DB_ROWS (default 2000) sets the rows of the database cases; KC_BENCH_BUILD the
# build directory (default build/bench). Files are written under <build>/run. The search
# case builds the Windows benchmark in KC_BENCH_SEARCH_BUILD (default build/bench-win32);
# KC_BENCH_SEARCH=0 leaves the search cases out (a quick run of the logging cases).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${KC_BENCH_BUILD:-$ROOT/build/bench}
REPS=${KC_BENCH_REPS:-5}
export KC_BENCH_LINES=${KC_BENCH_LINES:-1000000}
export KC_BENCH_DB_ROWS=${KC_BENCH_DB_ROWS:-2000}

cd "$ROOT"
# Warnings stay warnings here: at -O3 g++ 12 warns about a copy inside its own std::string
# (-Wrestrict) that cannot happen, and the presets' warnings-as-errors would stop the build
# that only measures (CI holds the line on warnings).
cmake --preset native -B "$BUILD" -DKC_BENCH=ON -DCMAKE_BUILD_TYPE=Release -DKC_WARNINGS_AS_ERRORS=OFF >/dev/null
cmake --build "$BUILD" --target kc_bench -j2 >/dev/null

BIN=$BUILD/bench/kc_bench
WORK=$BUILD/run
mkdir -p "$WORK"
RESULTS=$WORK/results.txt
: >"$RESULTS"

# A mode written MODE@N runs with N threads (case 3, KC_BENCH_THREADS).
MODES=(file-raw file-ours file-spdlog file-log4cplus file-pair
       async-ours async-spdlog
       reject-ours reject-spdlog format-ours format-spdlog
       layouts memory-ours queue-ours queue-spdlog
       db-sqlite-raw db-sqlite-ours db-outage)
for n in 1 2 4 8; do
  MODES+=(threads-sync-ours@$n threads-sync-spdlog@$n threads-async-ours@$n threads-async-spdlog@$n)
done
# Case 10: the latency of single calls, with 1 and 4 threads.
for n in 1 4; do
  MODES+=(latency-async-ours@$n latency-async-spdlog@$n latency-sync-ours@$n latency-sync-spdlog@$n)
done
# Quill (header-only, from ../shared/peers beside the project): compiled in when CMake found
# it; otherwise its rows are left out.
if grep -qx quill <<<"$("$BIN" peers "$WORK")"; then
  MODES+=(async-quill reject-quill memory-quill queue-quill)
  for n in 1 2 4 8; do MODES+=(threads-async-quill@$n); done
  for n in 1 4; do MODES+=(latency-async-quill@$n latency-sync-quill@$n); done
else
  echo "Quill is not in $ROOT/../shared/peers/quill/include: its rows are left out" >&2
fi

# PostgreSQL through ODBC: a throw-away server for this run (left out when it cannot start).
# Should the server end mid-run all the same, a failed PostgreSQL case starts a fresh server
# and runs once more.
PG_STATE=$WORK/pg
pg_start() {
  scripts/pg-test-server.sh stop "$PG_STATE" >/dev/null 2>&1 || true
  KC_BENCH_PG=$(scripts/pg-test-server.sh start "$PG_STATE" 2>/dev/null | tail -1) && [ -n "$KC_BENCH_PG" ] || return 1
  export KC_BENCH_PG
  . "$PG_STATE/env"
}
if pg_start; then
  trap 'scripts/pg-test-server.sh stop "$PG_STATE" >/dev/null 2>&1 || true' EXIT
  MODES+=(db-pg-raw db-pg-ours)
else
  echo "PostgreSQL test server did not start: its cases are left out" >&2
fi

echo "kc_bench: $KC_BENCH_LINES lines, $KC_BENCH_DB_ROWS database rows, $REPS repetitions" \
     "($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))" >&2
for ((r = 1; r <= REPS; r++)); do
  echo "  round $r/$REPS" >&2
  for m in "${MODES[@]}"; do
    threads=4
    [[ $m == *@* ]] && threads=${m#*@} && m=${m%@*}
    if ! out=$(KC_BENCH_THREADS=$threads "$BIN" "$m" "$WORK"); then
      [[ $m == db-pg-* ]] && pg_start && out=$("$BIN" "$m" "$WORK") || { echo "kc_bench $m failed" >&2; exit 1; }
    fi
    grep '^RESULT ' <<<"$out" >>"$RESULTS"
    rm -f "$WORK"/*.log "$WORK"/*.db
  done
done

# The Windows build (cases 7, 8 and 11) lives in its own tree. Left out, with the reason,
# when Wine or the MinGW cross compiler is missing.
WIN_BUILD=${KC_BENCH_SEARCH_BUILD:-$ROOT/build/bench-win32}
WIN_TARGETS=()
[ "${KC_BENCH_SEARCH:-1}" != 0 ] && WIN_TARGETS+=(kc_search_bench) || echo "KC_BENCH_SEARCH=0: the search cases (7, 8) are left out" >&2
[ "${KC_BENCH_WINDOWS:-1}" != 0 ] && WIN_TARGETS+=(kc_winlog_bench) || echo "KC_BENCH_WINDOWS=0: the Windows build's logging cases (11) are left out" >&2
WIN_READY=0
if [ ${#WIN_TARGETS[@]} -eq 0 ]; then
  :
elif ! command -v wine >/dev/null || ! command -v i686-w64-mingw32-g++-posix >/dev/null; then
  echo "Wine or the MinGW cross compiler is missing: the Windows cases (7, 8, 11) are left out" >&2
elif ! { cmake --preset win32 -B "$WIN_BUILD" -DKC_BENCH=ON >/dev/null &&
         cmake --build "$WIN_BUILD" --target "${WIN_TARGETS[@]}" -j2 >/dev/null; }; then
  echo "the Windows build of the benchmarks failed: the Windows cases (7, 8, 11) are left out" >&2
else
  WIN_READY=1
fi

# Case 11: the logging library of the Windows build (what KeltoCleaner.exe carries), under
# Wine in the 64-bit (WoW64) and the 32-bit prefix, beside a WriteFile floor in the same
# process. KC_BENCH_WIN_LINES lines per case (default 200,000: Wine's system calls are
# slower, and the ratios settle well before that).
if [ $WIN_READY = 1 ] && [[ " ${WIN_TARGETS[*]} " == *" kc_winlog_bench "* ]]; then
  WIN_LINES=${KC_BENCH_WIN_LINES:-200000}
  WIN_MODES=(file-raw file-ours file-pair async-ours layouts parts)
  for arch in 64 32; do
    if ! scripts/wine-prefix.sh warm "$WIN_BUILD/wine" $arch; then
      echo "the $arch-bit Wine prefix did not start: its case 11 rows are left out" >&2
      continue
    fi
    echo "kc_winlog_bench ($arch-bit prefix): $WIN_LINES lines, $REPS repetitions" >&2
    for ((r = 1; r <= REPS; r++)); do
      for m in "${WIN_MODES[@]}"; do
        out=$(KC_BENCH_LINES=$WIN_LINES KC_WINE_ARCH=$arch scripts/wine-prefix.sh run "$WIN_BUILD/wine" \
                "$WIN_BUILD/bench/kc_winlog_bench.exe" "$m" 'C:\kc_winlog_bench') ||
          { echo "kc_winlog_bench $m ($arch-bit prefix) failed" >&2; exit 1; }
        grep '^RESULT ' <<<"$out" | tr -d '\r' | sed "s/^RESULT /RESULT win$arch./" >>"$RESULTS"
      done
    done
    scripts/wine-prefix.sh stop "$WIN_BUILD/wine" $arch
  done
fi

# Case 7: the cleaner's fast search on a 64-bit Wine prefix seeded with a large tree.
SEARCH_BUILD=$WIN_BUILD
if [ $WIN_READY = 1 ] && [[ " ${WIN_TARGETS[*]} " == *" kc_search_bench "* ]] &&
   scripts/wine-prefix.sh warm "$SEARCH_BUILD/wine" 64; then
  echo "kc_search_bench: $REPS repetitions" >&2
  for ((r = 1; r <= REPS; r++)); do
    out=$(KC_WINE_ARCH=64 scripts/wine-prefix.sh run "$SEARCH_BUILD/wine" "$SEARCH_BUILD/bench/kc_search_bench.exe" run) ||
      { echo "kc_search_bench failed" >&2; exit 1; }
    grep '^RESULT ' <<<"$out" | tr -d '\r' >>"$RESULTS"
  done
  scripts/wine-prefix.sh stop "$SEARCH_BUILD/wine"
  # Case 8: the same on a tree ten times larger, in a prefix of its own, plus the search in
  # a folder over the whole drive (KC_BENCH_SEARCH_LARGE=0 leaves it out; the first run
  # lays 204,000 files, about half a minute).
  if [ "${KC_BENCH_SEARCH_LARGE:-1}" != 0 ] && scripts/wine-prefix.sh warm "$SEARCH_BUILD/wine-large" 64; then
    echo "kc_search_bench large: $REPS repetitions" >&2
    for ((r = 1; r <= REPS; r++)); do
      out=$(KC_WINE_ARCH=64 scripts/wine-prefix.sh run "$SEARCH_BUILD/wine-large" "$SEARCH_BUILD/bench/kc_search_bench.exe" run large) ||
        { echo "kc_search_bench large failed" >&2; exit 1; }
      grep '^RESULT ' <<<"$out" | tr -d '\r' >>"$RESULTS"
    done
    scripts/wine-prefix.sh stop "$SEARCH_BUILD/wine-large"
  fi
fi

python3 - "$RESULTS" "$KC_BENCH_LINES" "$KC_BENCH_DB_ROWS" "$REPS" "$ROOT/README.md" <<'PY'
import re, statistics, sys
values = {}
for line in open(sys.argv[1]):
    _, name, value = line.split()
    values.setdefault(name, []).append(float(value))
med = {k: statistics.median(v) for k, v in values.items()}
lines, rows, reps = sys.argv[2], sys.argv[3], sys.argv[4]

def fmt(x):
    return f"{x:,.0f}" if x >= 100 else f"{x:.2f}"

table = []
def row(case, what, ours, peer, peer_name, lower_is_better):
    if ours not in med:
        return
    o = med[ours]
    p = med.get(peer) if peer else None
    ratio = f"{o / p:.2f}x" if p else ""
    # How far the repetitions of both figures spread around their medians.
    spreads = [(max(values[k]) - min(values[k])) / med[k] for k in (ours, peer) if k in med and med[k]]
    spread = f"±{50 * max(spreads):.0f}%" if spreads else ""
    table.append((case, what, fmt(o), f"{fmt(p)} ({peer_name})" if p else "", ratio, spread))

row("1 sync file", "ns/line, ours vs raw write() floor", "file.ours.ns_per_line", "file.raw.ns_per_line", "raw write", True)
row("1 sync file", "ns/line, ours vs spdlog flush per line", "file.ours.ns_per_line", "file.spdlog.ns_per_line", "spdlog", True)
row("1 sync file", "ns/line, ours vs log4cplus immediate flush", "file.ours.ns_per_line", "file.log4cplus.ns_per_line", "log4cplus", True)
if "file.pair.ratio" in med:
    pair = values["file.pair.ratio"]
    table.append(("1 sync file", "ours / raw write() floor, alternating in blocks of 10,000 lines in one process", "", "",
                  f"{med['file.pair.ratio']:.2f}x", f"±{50 * (max(pair) - min(pair)) / med['file.pair.ratio']:.0f}%"))
row("1 sync file", "ns/line, spdlog vs raw write() floor", "file.spdlog.ns_per_line", "file.raw.ns_per_line", "raw write", True)
row("1 sync file", "ns/line, log4cplus vs raw write() floor", "file.log4cplus.ns_per_line", "file.raw.ns_per_line", "raw write", True)
row("2 async", "ns/call seen by the logging thread", "async.ours.ns_per_call", "async.spdlog.ns_per_call", "spdlog async", True)
row("2 async", "lines/s until the file is complete", "async.ours.lines_per_s", "async.spdlog.lines_per_s", "spdlog async", False)
row("2 async", "ns/call seen by the logging thread", "async.ours.ns_per_call", "async.quill.ns_per_call", "Quill", True)
row("2 async", "lines/s until the file is complete", "async.ours.lines_per_s", "async.quill.lines_per_s", "Quill", False)
for n in (1, 2, 4, 8):
    row(f"3 threads ({n})", "total lines/s, synchronous shared appender", f"threads{n}.ours.sync.lines_per_s", f"threads{n}.spdlog.sync.lines_per_s", "spdlog mt, flush per line", False)
for n in (1, 2, 4, 8):
    row(f"3 threads ({n})", "total lines/s, asynchronous shared appender", f"threads{n}.ours.async.lines_per_s", f"threads{n}.spdlog.async.lines_per_s", "spdlog async", False)
for n in (1, 2, 4, 8):
    row(f"3 threads ({n})", "total lines/s, asynchronous shared appender", f"threads{n}.ours.async.lines_per_s", f"threads{n}.quill.async.lines_per_s", "Quill", False)
row("4 rejected", "ns/call below the threshold", "reject.ours.ns_per_call", "reject.spdlog.ns_per_call", "spdlog disabled level", True)
row("4 rejected", "ns/call below the threshold", "reject.ours.ns_per_call", "reject.quill.ns_per_call", "Quill disabled level", True)
row("4b format strings", "ns/line, Infof with three arguments, into a file", "format.ours.ns_per_line", "format.spdlog.ns_per_line", "spdlog info, flush per line", True)
row("4b format strings", "ns/call, Debugf below the threshold", "format.ours.reject_ns_per_call", "format.spdlog.reject_ns_per_call", "spdlog debug, disabled level", True)
for name in ("simple", "pattern", "csv", "html", "xml", "json"):
    row("5 layouts", f"ns/event, {name}", f"layout.ours.{name}.ns_per_event", "layout.spdlog.pattern.ns_per_event", "spdlog pattern", True)
row("5 layouts", "ns/event, json", "layout.ours.json.ns_per_event", "layout.spdlog.json_pattern.ns_per_event", "spdlog JSON-shaped pattern, unescaped", True)
for name in ("simple", "pattern", "csv", "html", "xml", "json"):
    row("5 layouts", f"ns/event, {name}", f"layout.ours.{name}.ns_per_event", "layout.quill.pattern.ns_per_event", "Quill pattern", True)
row("6 memory", f"bytes per queued event ({lines} queued)", "memory.ours.bytes_per_event", "memory.quill.bytes_per_event", "Quill, default queue", True)
row("6 memory", "peak resident MB with them queued", "memory.ours.peak_rss_mb", "memory.quill.peak_rss_mb", "Quill, default queue", True)
row("9 bounded queue", "lines/s until the file is complete, queue of 8192, blocking", "queue.ours.lines_per_s", "queue.spdlog.lines_per_s", "spdlog async, 8192 slots", False)
row("9 bounded queue", f"resident MB grown while {lines} lines pass", "queue.ours.growth_mb", "queue.spdlog.growth_mb", "spdlog async, 8192 slots", True)
row("9 bounded queue", "lines/s until the file is complete, queue of 8192, blocking", "queue.ours.lines_per_s", "queue.quill.lines_per_s", "Quill bounded blocking, 512 KiB", False)
row("9 bounded queue", f"resident MB grown while {lines} lines pass", "queue.ours.growth_mb", "queue.quill.growth_mb", "Quill bounded blocking, 512 KiB", True)
# Case 10: percentiles of single calls (the asynchronous ones timed in batches of 8, see
# bench/README.md), each against spdlog and Quill.
row("10 latency", "ns per steady_clock read (included once in every timed batch)", "latency.clock.ns", None, "", True)
stats = (("p50", "median"), ("p99", "99th percentile"), ("p999", "99.9th percentile"), ("max", "worst"))
for kind, what in (("async", "asynchronous call (batches of 8)"), ("sync", "synchronous line")):
    for n in (1, 4):
        for key, label in stats:
            for peer, peer_name in (("spdlog", "spdlog async" if kind == "async" else "spdlog, flush per line"),
                                    ("quill", "Quill" if kind == "async" else "Quill, immediate flush, 1/100 of the calls")):
                row(f"10 latency ({n})", f"ns, {what}, {label}", f"latency.{kind}.ours.t{n}.{key}",
                    f"latency.{kind}.{peer}.t{n}.{key}", peer_name, True)
for arch in (64, 32):
    case = f"11 Windows build ({arch}-bit prefix)"
    w = f"win{arch}."
    row(case, "ns/line, sync file vs WriteFile floor", w + "file.ours.ns_per_line", w + "file.raw.ns_per_line", "WriteFile", True)
    if w + "file.pair.ratio" in med:
        pair = values[w + "file.pair.ratio"]
        table.append((case, "ours / WriteFile floor, alternating in blocks of 10,000 lines in one process", "", "",
                      f"{med[w + 'file.pair.ratio']:.2f}x", f"±{50 * (max(pair) - min(pair)) / med[w + 'file.pair.ratio']:.0f}%"))
    row(case, "ns/call seen by the logging thread, async", w + "async.ours.ns_per_call", "async.ours.ns_per_call", "native build", True)
    row(case, "lines/s until the file is complete, async", w + "async.ours.lines_per_s", "async.ours.lines_per_s", "native build", False)
    for name in ("simple", "pattern", "csv", "json"):
        row(case, f"ns/event, {name} layout", f"{w}layout.ours.{name}.ns_per_event", f"layout.ours.{name}.ns_per_event", "native build", True)
    for part, what in (("system_time_precise", "GetSystemTimePreciseAsFileTime (the event's clock)"),
                       ("std_mutex", "std::mutex lock and unlock"),
                       ("std_recursive_mutex", "std::recursive_mutex lock and unlock"),
                       ("critical_section", "CRITICAL_SECTION enter and leave")):
        row(case, f"ns per {what}", f"{w}parts.{part}.ns", None, "", True)
row("DB SQLite", f"inserts/s, one commit per row ({rows} rows)", "db.sqlite.ours.inserts_per_s", "db.sqlite.raw.inserts_per_s", "raw prepared insert", False)
row("DB outage", f"calls/s while the SQLite file is held locked ({rows} rows to the outbox)", "db.outage.calls_per_s", "db.sqlite.ours.inserts_per_s", "inserts/s, database up", False)
row("DB outage", "worst call in ms while the database is away", "db.outage.worst_call_ms", None, "", True)
row("DB PostgreSQL", f"inserts/s over ODBC, one commit per row ({rows} rows)", "db.pg.ours.inserts_per_s", "db.pg.raw.inserts_per_s", "raw prepared ODBC insert", False)
def tree(prefix):
    files, folders = med.get(prefix + ".files"), med.get(prefix + ".folders")
    return f"{files:,.0f} files in {folders:,.0f} folders" if files and folders else ""
row("7 search", f"s for the fast search vs one recursive enumeration ({tree('search.tree')})", "search.ours.s", "search.floor.s", "one enumeration", True)
row("7 search", "s for the same walk with hooks that do nothing", "search.walk.s", "search.floor.s", "one enumeration", True)
row("7 search", "peak resident MB above the idle process", "search.peak_mb", None, "", True)
row("8 search at scale", f"s for the fast search vs one enumeration ({tree('search.large.tree')})", "search.large.ours.s", "search.large.floor.s", "one enumeration", True)
row("8 search at scale", f"s for the search in folder C:\\ vs one enumeration ({tree('search.large.drive')})", "search.large.drive.s", "search.large.drivefloor.s", "one enumeration", True)
row("8 search at scale", "peak resident MB above the idle process", "search.large.peak_mb", None, "", True)

# "Before": the ratio of the same row in the table the README holds now (the previous full
# run), matched by case, measure and the comparison's name.
before = {}
try:
    for line in open(sys.argv[5], encoding="utf-8"):
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 6 or not cells[4].endswith("x"):
            continue
        peer = re.search(r"\(([^()]*)\)\s*$", cells[3])
        before[(cells[0], cells[1], peer.group(1) if peer else "")] = cells[4]
except OSError:
    pass
def peer_of(comparison):
    m = re.search(r"\(([^()]*)\)\s*$", comparison)
    return m.group(1) if m else ""
table = [r + (before.get((r[0], r[1], peer_of(r[3])), ""),) for r in table]

head = ("Case", "Measure", "Ours", "Comparison", "Ratio", "Spread", "Before")
print(f"Medians of {reps} runs, {lines} lines per case. Ratio = ours / comparison (for ns: lower is better; for /s: higher is better).")
print("Spread = half the range (max - min) of the repetitions, relative to the median, the wider of the two figures.")
print("Before = the ratio of the same row in the table of the previous full run (the one README.md holds).")
print()
print("| " + " | ".join(head) + " |")
print("|" + "|".join("---" for _ in head) + "|")
for r in table:
    print("| " + " | ".join(r) + " |")
PY
