#!/usr/bin/env python3
"""The plug-in at scale: 1 000 000 stored players, 32 connected (make scale, make scale32).

Generates a player database in the format an older release left (no index, rollback journal, no
auto-vacuum), puts it into a fresh copy of the staged server root and plays a session on it with
havlok-server --profile, one server run per phase so that each phase has a profile of its own.
Every figure is printed next to its limit; the exit status is 1 when any limit is missed.

  scripts/scale.py --server build/havlok-server --plugin build/havlok_mm.so --template build/server-template

Pruning: the default havlok_player_expire (30 days) stays on. The file holds 1 000 000 players
who survive it (level 1 players seen within 3 days, everybody else within 30) and 20 000 who do
not (12 000 unseen for 30 to 60 days, 8 000 of level 1 unseen for 3 to 30 days), so the first
start has pruning to do and every later phase starts with exactly 1 000 000 stored players.
"""
import argparse
import array
import ctypes
import os
import random
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

STORED = 1_000_000
EXPIRED = 12_000      # unseen for 30+ days: both rows go
STALE_NEWBIES = 8_000  # level 1, unseen for 3+ days: the players row goes, the items row after it
REGEN_OWNERS = 500_000
TOP_LEVEL = 420
DAY = 86400
MARGIN = 7200  # no row lies within two hours of a pruning threshold, so none crosses one mid-session
SEED = 20240611

ITEM_COLUMNS = ("regen", "hbonus", "resup", "vamp", "stealth", "ljump", "fnade", "icestab", "fpistol",
                "impulse", "denial", "medic")

# Rows with fixed roles (ids are player_id = items_id); all of them survive the pruning.
TOP_IDS = (11, 12, 13, 14)           # the highest level: first in the ranking
BOTTOM_IDS = (21, 22, 23, 24)        # level 1 with 0 exp: last in the ranking
REGEN_CAST_IDS = (31, 32, 33, 34)    # connected owners of Regeneration, sold in play by the sale
OTHER_CAST_IDS = tuple(range(41, 61))
CAST_IDS = TOP_IDS + BOTTOM_IDS + REGEN_CAST_IDS + OTHER_CAST_IDS
OUTSIDE_ID = 5                        # changed behind the plug-in's back
FIXED_IDS = 100                       # ids 1..100 are survivors

LIMIT_RANK_US = 1000
LIMIT_MAP_CHANGE_MS = 50
LIMIT_SALE_CALL_US = 5000
LIMIT_SALE_FRAMES = 30_000
LIMIT_WAL_PAGES = 1024
LIMIT_RSS_KIB = 100 * 1000  # 100 MB
LIMIT_GROWTH_KIB = 64 * 1024  # 64 MiB
LIMIT_RANK_BUILD_MS = 1000
SALE_CHUNK = 100
PR_SET_CHILD_SUBREAPER = 36


# ---- the report ---------------------------------------------------------------------------------

class Report:
    def __init__(self):
        self.failed = 0

    def check(self, what, value, limit, ok, unit=""):
        if isinstance(value, bool):
            value = "yes" if value else "no"
        verdict = "PASS" if ok else "FAIL"
        self.failed += 0 if ok else 1
        print(f"{verdict}  {what}: {value}{unit}  (limit {limit}{unit})", flush=True)

    def at_most(self, what, value, limit, unit=""):
        self.check(what, value, f"<= {limit}", value is not None and value <= limit, unit)

    def equal(self, what, value, expected):
        self.check(what, value, f"== {expected}", value == expected)

    def info(self, what, value, unit=""):
        print(f"info  {what}: {value}{unit}", flush=True)

    def section(self, title):
        print(f"\n== {title}", flush=True)


# ---- the old-format database --------------------------------------------------------------------

def refund(level):
    """Full price of regen levels 1..level at the default prices (5 + (k-1)*10)."""
    return sum(5 + (k - 1) * 10 for k in range(1, level + 1))


def draw_level(rng):
    """Many low levels, a long tail to a few hundred."""
    while True:
        level = 2 + int((rng.paretovariate(1.4) - 1.0) * 5.0)
        if level < TOP_LEVEL:
            return level


def plan_rows(rng):
    """Kinds (0 survivor, 1 expired, 2 stale newbie) and levels of every row, by player_id - 1."""
    total = STORED + EXPIRED + STALE_NEWBIES
    kinds = bytearray(FIXED_IDS) + bytearray([1] * EXPIRED + [2] * STALE_NEWBIES + [0] * (STORED - FIXED_IDS))
    tail = list(kinds[FIXED_IDS:])
    rng.shuffle(tail)
    kinds[FIXED_IDS:] = bytes(tail)
    levels = array.array("H", bytes(2 * total))
    for i in range(total):
        # A quarter of the players never passed level 1 (only recent ones survive the pruning).
        if kinds[i] == 2 or (kinds[i] == 0 and rng.random() < 0.25):
            levels[i] = 1
        else:
            levels[i] = draw_level(rng)
    for pid in TOP_IDS:
        levels[pid - 1] = TOP_LEVEL
    for pid in BOTTOM_IDS:
        levels[pid - 1] = 1
    for pid in REGEN_CAST_IDS + (OUTSIDE_ID,):
        levels[pid - 1] = max(levels[pid - 1], 2)
    # The last row owns Regeneration: it joins during the sale, before the walk reaches it.
    if kinds[total - 1] != 0:
        survivor = kinds.index(0, FIXED_IDS)
        kinds[survivor], kinds[total - 1] = kinds[total - 1], 0
    levels[total - 1] = max(levels[total - 1], 2)
    return kinds, levels


def pick_regen(kinds, levels, rng):
    """Exactly REGEN_OWNERS surviving players of level 2+ own Regeneration; expired ones may own it
    too (player_rows), so the count is exact only once the pruning has run."""
    forced = set(REGEN_CAST_IDS) | {len(kinds)}
    excluded = set(TOP_IDS) | set(BOTTOM_IDS)
    eligible = [i + 1 for i in range(len(kinds)) if kinds[i] == 0 and levels[i] >= 2
                and i + 1 not in forced and i + 1 not in excluded]
    owners = set(rng.sample(eligible, REGEN_OWNERS - len(forced))) | forced
    return owners


def player_rows(pid, kind, level, owner, now, rng):
    """One players row and its items row."""
    if kind == 1:
        seen = now - rng.randrange(30 * DAY + MARGIN, 60 * DAY)
    elif kind == 2:
        seen = now - rng.randrange(3 * DAY + MARGIN, 30 * DAY - MARGIN)
    elif level == 1:
        seen = now - rng.randrange(600, 3 * DAY - MARGIN)
    else:
        seen = now - rng.randrange(600, 30 * DAY - MARGIN)
    if pid in BOTTOM_IDS or (level == 1 and rng.random() < 0.6):
        exp = 0  # the big tie at the bottom of the ranking
    else:
        exp = 5 * rng.randrange((250 + 50 * level) // 5)
    if pid in TOP_IDS:
        exp = (1200, 900, 900, 0)[TOP_IDS.index(pid)]
    credits = 0 if level == 1 else rng.randrange(5 * level + 10)
    player = (pid, f"Player {pid}", f"STEAM_0:{pid % 2}:{pid}", level, exp, credits, seen, " ", pid)
    regen = 0
    if owner or (kind == 1 and level >= 2 and rng.random() < 0.3):
        regen = rng.choices((1, 2, 3, 4, 5), weights=(40, 25, 15, 12, 8))[0]
        if pid in REGEN_CAST_IDS:
            regen = 2 + REGEN_CAST_IDS.index(pid)
    hbonus = rng.randrange(1, min(16, level // 5) + 1) if level >= 5 and rng.random() < 0.3 else 0
    ljump = rng.randrange(1, 4) if level >= 3 and rng.random() < 0.1 else 0
    items = (pid, regen, hbonus, 0, 0, 0, ljump, 0, 0, 0, 0, 0, 0)
    return player, items


def open_old_format(path):
    """A new file with the two tables exactly as an older release made them, and nothing else."""
    db = sqlite3.connect(path, isolation_level=None)
    db.execute("PRAGMA synchronous=OFF")  # only for writing it; not stored in the file
    db.execute("CREATE TABLE players (player_id INTEGER PRIMARY KEY, name TEXT DEFAULT ' ', "
               "steamid TEXT DEFAULT '0', level INTEGER DEFAULT '1', exp INTEGER DEFAULT '0', "
               "credits INTEGER DEFAULT '0', lastseen INTEGER DEFAULT '0', language TEXT DEFAULT ' ', "
               "items_id INTEGER DEFAULT '-1')")
    db.execute("CREATE TABLE items (items_id INTEGER PRIMARY KEY, "
               + ", ".join(f"{c} INTEGER DEFAULT '0'" for c in ITEM_COLUMNS) + ")")
    return db


def generate_database(path, now):
    """Writes the file an older release left; returns the number of rows written."""
    rng = random.Random(SEED)
    kinds, levels = plan_rows(rng)
    owners = pick_regen(kinds, levels, rng)
    db = open_old_format(path)
    db.execute("BEGIN")
    batch_players, batch_items = [], []
    for i in range(len(kinds)):
        player, items = player_rows(i + 1, kinds[i], levels[i], i + 1 in owners, now, rng)
        batch_players.append(player)
        batch_items.append(items)
        if len(batch_players) == 50_000 or i == len(kinds) - 1:
            db.executemany("INSERT INTO players VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", batch_players)
            db.executemany(f"INSERT INTO items VALUES ({', '.join('?' * 13)})", batch_items)
            batch_players, batch_items = [], []
    db.execute("COMMIT")
    db.close()
    return len(kinds)


def generate_distinct_database(path, now):
    """The ranking's worst case: 1 000 000 players, no two with the same level and experience."""
    db = open_old_format(path)
    db.execute("BEGIN")
    db.executemany("INSERT INTO players VALUES (?, ?, ?, ?, ?, 0, ?, ' ', ?)",
                   ((pid, f"Player {pid}", f"STEAM_0:{pid % 2}:{pid}", 2 + pid // 1000, pid % 1000, now, pid)
                    for pid in range(1, STORED + 1)))
    db.executemany("INSERT INTO items (items_id) VALUES (?)", ((pid,) for pid in range(1, STORED + 1)))
    db.execute("COMMIT")
    db.close()


def db_query(path, sql, args=()):
    """A read between server runs (nothing else has the file open then)."""
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    try:
        return db.execute(sql, args).fetchall()
    finally:
        db.close()


# ---- running the server -------------------------------------------------------------------------

class Run:
    def __init__(self, name, rc, lines, maxrss_kib, seconds):
        self.name, self.rc, self.lines, self.maxrss_kib, self.seconds = name, rc, lines, maxrss_kib, seconds
        self.profile, self.error = {}, None
        for line in lines:
            m = re.match(r"\[profile\] (\S+) calls=(\d+) max_us=(\d+) p99_us=(\d+) total_us=(\d+)$", line)
            if m:
                self.profile[m.group(1)] = tuple(int(m.group(k)) for k in range(2, 6))

    def max_us(self, name):
        return self.profile[name][1] if name in self.profile else None

    def calls(self, name):
        return self.profile[name][0] if name in self.profile else 0

    def console(self, pattern):
        return [m for m in (re.search(pattern, line) for line in self.lines if line.startswith("[console] ")) if m]


def make_root(template, work, name):
    """A fresh copy of the tests' server root, which holds only what the build staged."""
    root = os.path.join(work, name)
    shutil.copytree(template, root, symlinks=True)
    return root


def become_subreaper():
    """Orphans of our children come to us, so we can wait for the server a launcher started."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit(f"prctl(PR_SET_CHILD_SUBREAPER): {os.strerror(ctypes.get_errno())}")


class Conversation:
    """Lines sent to a running server, and its transcript read back up to a marker: for a phase
    whose end depends on what the server printed (the sale's last chunk)."""

    def __init__(self, feed, out_path, log, pid):
        self.feed, self.out_path, self.log, self.pid, self.read, self.tag = feed, out_path, log, pid, 0, 0

    def send(self, lines):
        text = "".join(line + "\n" for line in lines)
        self.feed.write(text)
        self.feed.flush()
        self.log.write(text)

    def sync(self, timeout):
        """Everything the server printed since the last sync, once it has run all lines sent."""
        self.tag += 1
        marker = f"[console] SCALE_SYNC {self.tag}"
        self.send([f"echo SCALE_SYNC {self.tag}"])
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with open(self.out_path, errors="replace") as f:
                lines = f.read().splitlines()
            if marker in lines[self.read:]:
                end = lines.index(marker, self.read)
                new, self.read = lines[self.read:end], end + 1
                return new
            if server_gone(self.pid):
                raise RuntimeError("the server ended before it ran every line")
            time.sleep(0.01)
        raise RuntimeError(f"the server did not answer within {timeout} s")


def server_gone(pid):
    """True once the process has ended (a zombie still has its /proc entry, in state Z)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def run_server(args, root, name, script=None, converse=None):
    """One server run, from a script or, with converse, line by line from us.

    The kernel carries the peak resident size of the image a process replaced into its
    ru_maxrss, so a server started straight from this big interpreter would report at least our
    own size: a small shell starts it in the background and exits, and we wait for the server
    itself (we are its subreaper), so the peak is the server's own."""
    script_path = os.path.join(args.work, f"{name}.havlok")
    out_path = os.path.join(args.work, f"{name}.out")
    command = [args.server, "--root", root, "--plugin", args.plugin, "--profile", "--quiet"]
    if converse:
        feed_path = os.path.join(args.work, f"{name}.in")
        os.mkfifo(feed_path)
        # Line-buffered, so that what a line printed can be read before the next line is sent.
        command = ["stdbuf", "-oL"] + command
    else:
        feed_path = "/dev/null"
        with open(script_path, "w") as f:
            f.write(script)
        command.append(script_path)
    start = time.monotonic()
    pid_path = os.path.join(args.work, f"{name}.pid")
    # The pid goes through a file: the server may block opening its input before the shell is gone.
    subprocess.run(["/bin/sh", "-c", '"$@" >"$SCALE_OUT" 2>&1 <"$SCALE_IN" & echo $! >"$SCALE_PID"', "sh"] + command,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True,
                   env=dict(os.environ, SCALE_OUT=out_path, SCALE_IN=feed_path, SCALE_PID=pid_path))
    with open(pid_path) as f:
        pid = int(f.read())
    watchdog = threading.Timer(args.timeout, lambda: os.kill(pid, signal.SIGKILL))
    watchdog.start()
    error = None
    try:
        if converse:
            # Read-write, so that opening never waits for a server that failed to start.
            with os.fdopen(os.open(feed_path, os.O_RDWR), "w") as feed, open(script_path, "w") as log:
                converse(Conversation(feed, out_path, log, pid))
    except (RuntimeError, OSError) as e:
        error = str(e)
    finally:
        _, status, usage = os.wait4(pid, 0)
        watchdog.cancel()
    seconds = time.monotonic() - start
    with open(out_path, errors="replace") as f:
        lines = f.read().splitlines()
    run = Run(name, os.waitstatus_to_exitcode(status), lines, usage.ru_maxrss, seconds)
    run.error = error
    print(f"   [{name}: {seconds:.1f} s, exit status {run.rc}, transcript {out_path}]", flush=True)
    if error:
        print(f"   [{name}: {error}]", flush=True)
    return run


def report_run(report, run):
    """What every run must hold: a clean exit, no failed line, the memory limit."""
    errors = [line for line in run.lines if line.startswith("[error]")]
    report.check(f"{run.name}: exit status", run.rc, "== 0", run.rc == 0 and not errors and not run.error)
    for line in errors[:5]:
        print(f"      {line}")
    report.at_most(f"{run.name}: peak resident memory of havlok-server", run.maxrss_kib, LIMIT_RSS_KIB, " KiB")
    for name in ("Load", "Unload"):
        report.info(f"{run.name}: {name} max_us", run.max_us(name))


def report_rank_reads(report, run, expected_count):
    reads = run.console(r"HAVLOK Notice: Ranking of (\d+) stored players read in (\d+) ms")
    report.check(f"{run.name}: ranking read at load", len(reads) > 0, "required", len(reads) > 0)
    if reads:
        report.equal(f"{run.name}: players in the ranking read at load", int(reads[0].group(1)), expected_count)
        report.at_most(f"{run.name}: ranking read at load", int(reads[0].group(2)), LIMIT_RANK_BUILD_MS, " ms")


# ---- the sessions -------------------------------------------------------------------------------

def q(pid):
    return f'"Player {pid}"'


def join(ids):
    lines = [f"connect {q(pid)} STEAM_0:{pid % 2}:{pid}" for pid in ids]
    lines += [f"team {q(pid)} {'T' if n % 2 == 0 else 'CT'}" for n, pid in enumerate(ids)]
    return lines


def fight(rng, ids, hurts, kills):
    """Hurts and kills between the two teams, among the living."""
    t = [pid for n, pid in enumerate(ids) if n % 2 == 0]
    ct = [pid for n, pid in enumerate(ids) if n % 2 == 1]
    alive = set(ids)
    actions = ["hurt"] * hurts + ["kill"] * kills
    rng.shuffle(actions)
    lines = []
    for action in actions:
        side = (t, ct) if rng.random() < 0.5 else (ct, t)
        attackers = [p for p in side[0] if p in alive]
        victims = [p for p in side[1] if p in alive]
        if not attackers or not victims:
            break
        a, v = rng.choice(attackers), rng.choice(victims)
        weapon = rng.choice(("ak47", "m4a1", "deagle", "knife"))
        if action == "kill":
            lines.append(f"kill {q(a)} {q(v)} {weapon}")
            alive.discard(v)
        else:
            lines.append(f"hurt {q(a)} {q(v)} {rng.randrange(10, 40)} {rng.randrange(0, 10)} {weapon}")
    return lines


def first_start_session():
    # Long enough for the pruning and the walk over upgrade rows nobody refers to to finish.
    return "\n".join(["map de_dust"] + join(CAST_IDS) + ["wait 120", "quit"]) + "\n"


def short_session():
    return "map de_dust\nquit\n"


def rank_session():
    # Nothing but the 40 rank requests goes through ClientCommand in this run.
    lines = ["map de_dust"] + join(CAST_IDS) + ["wait 1"]
    askers = TOP_IDS + BOTTOM_IDS
    for n in range(40):
        lines += [f"cmd {q(askers[n % len(askers)])} rpgrank", "frames 7"]
    return "\n".join(lines + ["quit"]) + "\n"


MAPS = ("de_dust2", "cs_office", "de_inferno", "de_nuke", "cs_italy", "de_aztec")


def map_session(rng):
    lines = ["map de_dust"] + join(CAST_IDS)
    for pid in CAST_IDS:
        lines.append(f"spawn {q(pid)}")
    lines += fight(rng, CAST_IDS, 24, 4) + ["wait 5"]
    for pid in TOP_IDS[:2] + BOTTOM_IDS[:2]:
        lines += [f"cmd {q(pid)} rpgtop10", "frames 5", f"menuselect {q(pid)} 0"]
    for name in MAPS:
        lines.append(f"map {name}")
        lines += [f"team {q(pid)} {'T' if n % 2 == 0 else 'CT'}" for n, pid in enumerate(CAST_IDS)]
        lines += [f"spawn {q(pid)}" for pid in CAST_IDS]
        lines += ["wait 2"] + fight(rng, CAST_IDS, 24, 4) + ["wait 8"]
    return "\n".join(lines + ["quit"]) + "\n"


def rounds_session(rng):
    lines = ["havlok_save_interval 5", "map de_dust"] + join(CAST_IDS)
    for _ in range(60):
        lines.append("round_start")
        lines += [f"spawn {q(pid)}" for pid in CAST_IDS]
        for _ in range(6):
            lines += ["wait 5"] + fight(rng, CAST_IDS, 8, 2)
        lines.append("round_end 2 1")
    lines += ["echo SCALE_ROUNDS_DONE", "sql PRAGMA wal_checkpoint(PASSIVE)",
              "echo SCALE_OUTSIDE_CHANGE", f"sql UPDATE players SET exp = exp + 1 WHERE player_id = {OUTSIDE_ID}",
              "map de_dust2", "wait 1", "quit"]
    return "\n".join(lines) + "\n"


FINAL_SALE_LINE = (r"HAVLOK rpg_db_mass_sell: All \((\d+)\) players in the database with Upgrade "
                   r"'Regeneration' have been refunded their credits")


def sale_conversation(joiner, leaver, chunks_seen):
    """The sale, run chunk by chunk until its final line, then the checks; so the run's profile
    holds the sale and not what the map does after it."""
    excluded = ", ".join(str(pid) for pid in CAST_IDS + (joiner,))
    frames_run = []
    before = ["map de_dust"] + join(CAST_IDS) + ["wait 1",
              "sql SELECT COUNT(*) AS pre_owners FROM items WHERE regen > 0",
              f"sql SELECT regen AS pre_level, COUNT(*) AS pre_rows FROM items WHERE regen > 0 "
              f"AND items_id NOT IN ({excluded}) GROUP BY regen ORDER BY regen",
              f"sql SELECT SUM(credits) AS pre_credits, COUNT(*) AS pre_players FROM players "
              f"WHERE player_id NOT IN ({excluded})",
              f"sql SELECT COUNT(*) AS pre_cast_owners FROM items WHERE regen > 0 AND items_id IN ({excluded})",
              "rpg_db_mass_sell regen"]
    after = ["echo SCALE_SALE_DONE", "sql PRAGMA wal_checkpoint(PASSIVE)",
             f"sql SELECT COUNT(*) AS post_left FROM items WHERE regen > 0 AND items_id NOT IN ({excluded})",
             f"sql SELECT SUM(credits) AS post_credits, COUNT(*) AS post_players FROM players "
             f"WHERE player_id NOT IN ({excluded})",
             f"sql SELECT COUNT(*) AS post_cast_owners FROM items WHERE regen > 0 AND items_id IN ({excluded})",
             "quit"]

    # What players and the administrator do meanwhile, each through a timed call, paced by the
    # sale's own progress lines (so a faster or slower sale meets them at the same points): at 10 %
    # ranks, a top 10 and rpg_player; at 20 % a second sale, to be refused; at 30 % a player leaves
    # and the owner of the last row joins, before the walk reaches him.
    meanwhile = {
        10: [f"cmd {q(TOP_IDS[0])} rpgrank", f"cmd {q(BOTTOM_IDS[0])} rpgrank", f"cmd {q(TOP_IDS[1])} rpgtop10",
             "frames 3", f"menuselect {q(TOP_IDS[1])} 0", f"rpg_player STEAM_0:{TOP_IDS[0] % 2}:{TOP_IDS[0]}"],
        20: ["rpg_db_mass_sell regen"],
        30: [f"disconnect {q(leaver)}", f"connect {q(joiner)} STEAM_0:{joiner % 2}:{joiner}", f"team {q(joiner)} CT"],
    }

    def converse(talk):
        talk.send(before)
        done = any(re.search(FINAL_SALE_LINE, line) for line in talk.sync(300))
        chunk = 0
        walked = 0
        pending = sorted(meanwhile)
        while not done and sum(frames_run) < LIMIT_SALE_FRAMES:
            chunk += 1
            lines = [f"echo SCALE_SALE_CHUNK {chunk}"]
            while pending and pending[0] <= walked:
                lines += meanwhile[pending.pop(0)]
            # Small chunks until the meanwhile is done, so it meets the walk where it should.
            lines.append(f"frames {SALE_CHUNK if not pending else SALE_CHUNK // 10}")
            talk.send(lines)
            for line in talk.sync(300):
                done = done or bool(re.search(FINAL_SALE_LINE, line))
                progress = re.search(r"rpg_db_mass_sell: (\d+)% of the stored players walked", line)
                if progress:
                    walked = max(walked, int(progress.group(1)))
            frames_run.append(SALE_CHUNK if lines[-1] == f"frames {SALE_CHUNK}" else SALE_CHUNK // 10)
        chunks_seen.append(sum(frames_run))
        talk.send(after)

    return converse


# ---- the phases ---------------------------------------------------------------------------------

def sql_values(run, column):
    """Values of one column in the [sql] rows of a run, in order."""
    return [m.group(1) for m in (re.search(rf"(?:^| ){column}=(\S+)", line[5:])
                                 for line in run.lines if line.startswith("[sql]")) if m]


def sql_int(run, column):
    """The first value of a column as a number; None when the query printed none."""
    values = sql_values(run, column)
    return int(values[0]) if values and re.fullmatch(r"-?\d+", values[0]) else None


def wal_pages(run, after_marker):
    """log=N of the first checkpoint line after the marker."""
    seen = False
    for line in run.lines:
        if line == f"[console] {after_marker}":
            seen = True
        m = re.match(r"\[sql\] busy=(\d+) log=(-?\d+) checkpointed=(-?\d+)", line)
        if seen and m:
            return int(m.group(2))
    return None


def phase_first_start(report, args, root, db, generated):
    report.section("first start on the old-format file (indexes, compaction, pruning)")
    run = run_server(args, root, "first_start", first_start_session())
    report_run(report, run)
    for m in run.console(r"HAVLOK Notice: Adding the index (\S+) on players \(([^)]*)\)"):
        report.info(f"announced: index {m.group(1)} on players ({m.group(2)})", "adding")
    added = run.console(r"HAVLOK Notice: Index (\S+) added in (\d+) ms")
    for m in added:
        report.info(f"index {m.group(1)} added in", int(m.group(2)), " ms")
    report.equal("first start: indexes added (announced with their times)", len(added), 5)
    switching = run.console(r"HAVLOK Notice: Switching the database to incremental compaction")
    switched = run.console(r"HAVLOK Notice: Database switched to incremental compaction in (\d+) ms")
    report.check("first start: switch to incremental compaction announced", bool(switching and switched),
                 "required", bool(switching and switched))
    if switched:
        report.info("switched to incremental compaction in", int(switched[0].group(1)), " ms")
    report_rank_reads(report, run, generated)
    stored = db_query(db, "SELECT COUNT(*) FROM players")[0][0]
    orphans = db_query(db, "SELECT COUNT(*) FROM items i WHERE NOT EXISTS "
                           "(SELECT 1 FROM players p WHERE p.items_id = i.items_id)")[0][0]
    report.equal("stored players after the pruning of the first map", stored, STORED)
    report.equal("upgrade rows nobody refers to after the first map", orphans, 0)
    mode = db_query(db, "PRAGMA auto_vacuum")[0][0]
    report.equal("auto_vacuum of the file after the first start (2 = incremental)", mode, 2)


def phase_short(report, args, root, name, expected_count, second_start):
    run = run_server(args, root, name, short_session())
    report_run(report, run)
    if second_start:
        index_lines = run.console(r"HAVLOK Notice: (Adding the index|Index \S+ added|Switching the database|"
                                  r"Database switched)")
        report.equal(f"{name}: index or compaction lines at a second start", len(index_lines), 0)
    report_rank_reads(report, run, expected_count)
    return run


def expected_ranks(db):
    """Rank and total of each asking player, from the file as the run finds it."""
    total = db_query(db, "SELECT COUNT(*) FROM players")[0][0]
    ranks = {}
    for pid in TOP_IDS + BOTTOM_IDS:
        level, exp = db_query(db, "SELECT level, exp FROM players WHERE player_id = ?", (pid,))[0]
        above = db_query(db, "SELECT COUNT(*) FROM players WHERE level > ? OR (level = ? AND exp > ?)",
                         (level, level, exp))[0][0]
        ranks[f"Player {pid}"] = (above + 1, total)
    return ranks


def phase_rank(report, args, root, db):
    report.section("rank lines (rpgrank) at 1 000 000 stored players")
    ranks = expected_ranks(db)
    run = run_server(args, root, "rank", rank_session())
    report_run(report, run)
    report_rank_reads(report, run, STORED)
    report.equal("rank: calls of ClientCommand (only the rank requests)", run.calls("ClientCommand"), 40)
    report.at_most("rank line: worst ClientCommand of the 40 requests", run.max_us("ClientCommand"),
                   LIMIT_RANK_US, " us")
    lines = [m for m in (re.match(r"\[chat ([^\]]+)\] (.+) is Level (\d+), ranked (\d+)/(\d+) ", line)
                         for line in run.lines) if m and m.group(1) == m.group(2)]
    wrong = [m.group(0) for m in lines if (int(m.group(4)), int(m.group(5))) != ranks.get(m.group(2))]
    report.equal("rank lines received by the asking players", len(lines), 40)
    report.equal("rank lines with a wrong rank or total", len(wrong), 0)
    for name in (f"Player {TOP_IDS[0]}", f"Player {BOTTOM_IDS[0]}"):
        report.info(f"expected rank of {name}", "%d/%d" % ranks[name])


def phase_maps(report, args, root):
    report.section("map changes with 32 players connected")
    run = run_server(args, root, "maps", map_session(random.Random(SEED + 1)))
    report_run(report, run)
    report_rank_reads(report, run, STORED)
    total = 0
    for name in ("LevelShutdown", "LevelInit", "ServerActivate"):
        value = run.max_us(name)
        report.info(f"{name} max_us ({run.calls(name)} calls)", value)
        total += value or 0
    report.at_most("map change: LevelShutdown + LevelInit + ServerActivate maxima", round(total / 1000, 1),
                   LIMIT_MAP_CHANGE_MS, " ms")
    report.info("map changes (LevelShutdown calls, the last one at quit)", run.calls("LevelShutdown"))
    tops = [line for line in run.lines if line.startswith("[menu ") and f"Player {TOP_IDS[0]}" in line]
    report.check("rpgtop10: the top-10 menu names the best stored player", len(tops), ">= 1", len(tops) >= 1)


def phase_rounds(report, args, root):
    report.section("60 rounds on one map, 32 players, havlok_save_interval 5")
    run = run_server(args, root, "rounds", rounds_session(random.Random(SEED + 2)))
    report_run(report, run)
    report_rank_reads(report, run, STORED)
    report.at_most("write-ahead log after 60 rounds", wal_pages(run, "SCALE_ROUNDS_DONE"), LIMIT_WAL_PAGES,
                   " pages")
    frame = run.profile.get("GameFrame")
    if frame:
        report.info("rounds: GameFrame calls / max / p99", f"{frame[0]} / {frame[1]} us / {frame[2]} us")
    for name in ("event:round_end", "event:player_hurt", "event:player_death"):
        report.info(f"rounds: {name} max_us ({run.calls(name)} calls)", run.max_us(name))
    after = run.lines[run.lines.index("[console] SCALE_OUTSIDE_CHANGE"):] if \
        "[console] SCALE_OUTSIDE_CHANGE" in run.lines else []
    changed = any("HAVLOK Notice: The database was changed by another program" in line for line in after)
    report.check("map change after an outside change: announced", changed, "required", changed)
    rebuilt = [re.search(r"Ranking of (\d+) stored players read in (\d+) ms", line) for line in after]
    rebuilt = [m for m in rebuilt if m]
    if rebuilt:
        report.info("ranking rebuilt after the outside change", f"{rebuilt[0].group(1)} players in "
                    f"{rebuilt[0].group(2)} ms")
    report.check("map change after an outside change: ranking rebuilt", len(rebuilt), ">= 1", len(rebuilt) >= 1)
    report.info("ServerActivate max_us of this run (includes the rebuild)", run.max_us("ServerActivate"))


def phase_sale(report, args, root):
    report.section("rpg_db_mass_sell regen: 500 000 of 1 000 000 stored players own Regeneration")
    joiner = STORED + EXPIRED + STALE_NEWBIES
    chunks = []
    run = run_server(args, root, "sale", converse=sale_conversation(joiner, OTHER_CAST_IDS[-1], chunks))
    report_run(report, run)
    report_rank_reads(report, run, STORED)
    frame = run.profile.get("GameFrame")
    report.at_most("sale: worst GameFrame", run.max_us("GameFrame"), LIMIT_SALE_CALL_US, " us")
    if frame:
        report.info("sale: GameFrame calls / p99", f"{frame[0]} / {frame[2]} us")
    for name in sorted(n for n in run.profile if n.startswith("command:") or n == "ClientCommand"):
        report.at_most(f"sale: worst {name} ({run.calls(name)} calls)", run.max_us(name), LIMIT_SALE_CALL_US, " us")

    pre_owners, pre_cast = sql_int(run, "pre_owners"), sql_int(run, "pre_cast_owners")
    report.equal("owners of Regeneration when the sale starts", pre_owners, REGEN_OWNERS)
    levels = [int(v) for v in sql_values(run, "pre_level")]
    counts = [int(v) for v in sql_values(run, "pre_rows")]
    expected_sold = sum(counts)
    expected_credits = sum(n * refund(level) for level, n in zip(levels, counts))

    finals = [m for m in (re.search(FINAL_SALE_LINE, line) for line in run.lines) if m]
    report.check("sale: final line", bool(finals), "required", bool(finals))
    if not finals:
        return
    report.at_most("sale: frames until the final line (run in chunks)", chunks[0], LIMIT_SALE_FRAMES)
    n = int(finals[0].group(1))
    low = pre_owners - pre_cast if pre_owners is not None and pre_cast is not None else None
    report.check("sale: N of the final line", n, f"{low}..{pre_owners}",
                 low is not None and low <= n <= pre_owners)
    summary = run.console(r"rpg_db_mass_sell: (\d+) stored players refunded (\d+) credits, (\d+) connected "
                          r"players sold in play")
    report.check("sale: summary line (stored refunded, credits, sold in play)", bool(summary), "required",
                 bool(summary))
    if summary:
        sold, credits, in_play = (int(summary[0].group(k)) for k in (1, 2, 3))
        report.equal("sale: stored players refunded", sold, expected_sold)
        report.equal("sale: credits refunded (as the plug-in counts them)", credits, expected_credits)
        report.equal("sale: connected players sold in play", in_play, pre_cast)
    refused = run.console(r"rpg_db_mass_sell: rpg_db_mass_sell of the Upgrade 'Regeneration' is still running")
    report.check("sale: a second sale while it runs is refused", bool(refused), "required", bool(refused))
    report.at_most("write-ahead log after the sale", wal_pages(run, "SCALE_SALE_DONE"), LIMIT_WAL_PAGES, " pages")
    report.equal("rows with regen > 0 after the sale, apart from connected players", sql_int(run, "post_left"), 0)
    report.info("rows with regen > 0 of connected players after the sale", sql_int(run, "post_cast_owners"))
    pre_credits, post_credits = sql_int(run, "pre_credits"), sql_int(run, "post_credits")
    report.equal("stored players (not connected) before and after the sale", sql_int(run, "post_players"),
                 sql_int(run, "pre_players"))
    added = post_credits - pre_credits if pre_credits is not None and post_credits is not None else None
    report.equal("credits added in the file = sum of full prices", added, expected_credits)


# ---- main ---------------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", required=True)
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--template", required=True, help="the tests' server root to copy (only what the build staged)")
    parser.add_argument("--label", default="", help="the build's name in the report")
    parser.add_argument("--check-growth", action="store_true",
                        help="limit the growth of the peak due to the stored players (the 32-bit build)")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    parser.add_argument("--timeout", type=float, default=900, help="seconds for one server run")
    args = parser.parse_args()
    args.server, args.plugin = os.path.abspath(args.server), os.path.abspath(args.plugin)
    args.work = tempfile.mkdtemp(prefix="havlok-scale-")
    become_subreaper()
    report = Report()
    started = time.monotonic()
    try:
        print(f"HAVLOK at scale ({args.label or args.server}); work folder {args.work}", flush=True)
        root = make_root(args.template, args.work, "root")
        db = os.path.join(root, "cstrike/cfg/havlok/havlok.db")
        t = time.monotonic()
        generated = generate_database(db, int(time.time()))
        report.info("generated the old-format file", f"{generated} players, {os.path.getsize(db) >> 20} MiB in "
                    f"{time.monotonic() - t:.1f} s")

        phase_first_start(report, args, root, db, generated)
        report.section("second start: load, one map, quit")
        full = phase_short(report, args, root, "second_start", STORED, True)
        empty_root = make_root(args.template, args.work, "empty_root")
        empty = phase_short(report, args, empty_root, "empty_database", 0, False)
        growth = full.maxrss_kib - empty.maxrss_kib
        if args.check_growth:
            report.at_most("growth of the peak due to the stored players", growth, LIMIT_GROWTH_KIB, " KiB")
        else:
            report.info("growth of the peak due to the stored players (limited in the 32-bit build)", growth,
                        " KiB")

        report.section("the ranking's worst case: 1 000 000 distinct levels and experiences")
        distinct_root = make_root(args.template, args.work, "distinct_root")
        generate_distinct_database(os.path.join(distinct_root, "cstrike/cfg/havlok/havlok.db"), int(time.time()))
        run_server(args, distinct_root, "distinct_first_start", short_session())
        distinct = phase_short(report, args, distinct_root, "distinct", STORED, True)
        if args.check_growth:
            report.at_most("distinct: growth of the peak due to the stored players",
                           distinct.maxrss_kib - empty.maxrss_kib, LIMIT_GROWTH_KIB, " KiB")
        shutil.rmtree(distinct_root, ignore_errors=True)

        phase_rank(report, args, root, db)
        phase_maps(report, args, root)
        phase_rounds(report, args, root)
        phase_sale(report, args, root)
    finally:
        if not args.keep:
            shutil.rmtree(args.work, ignore_errors=True)
    print(f"\n{report.failed} limit(s) missed; {time.monotonic() - started:.0f} s", flush=True)
    return 1 if report.failed else 0


if __name__ == "__main__":
    sys.exit(main())
