#!/usr/bin/env python3
"""Checks what the help pages state against what the plug-in itself reports on havlok-server.

The pages are written by hand; the facts that can drift are marked in them:
  data-command="rpg_x"          a row with the usage (class "usage") and the help text (class "desc")
                                of an administrator command, as rpg_help prints them
  data-debug-command="havlok_x" a row with a debug command's help text (class "desc")
  data-word="rpgx"              a player word, with cells "console" and "chat" saying yes or no
  data-setting="havlok_x"       a setting's default value, as rpg_cvarlist 1 prints it
  data-upgrade="x"              an upgrade's section; its heading is the upgrade's name, its table
                                data-prices="x" has one row data-level="N" per level with the price
                                (class "price"), and data-maxlevel-limit="x" the highest number of
                                levels a server may set
  data-quota                    a table of rows data-level="N" with the quota (class "quota") and
                                the credits earned up to that level (class "credits")
Every value is asked of the running plug-in (prices by trying to buy, quotas by setting a level),
so the test knows no rule of its own. Every havlok_* or rpg_* name in a <code> must exist.

usage: help_pages_match_plugin.py --server EXE --plugin SO --template ROOT --pages DIR
                                  --sources DIR --work DIR
"""

import argparse
import html.parser
import pathlib
import re
import shutil
import subprocess
import sys

PLAYER = "Tester"
VOID_TAGS = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source",
             "track", "wbr"}


class Element:
    def __init__(self, tag, attrs, parent):
        self.tag = tag
        self.attrs = dict(attrs)
        self.parent = parent
        self.children = []

    def text(self):
        parts = []
        for child in self.children:
            if isinstance(child, Element):
                parts.append(" " if child.tag == "br" else child.text())
            else:
                parts.append(child)
        return " ".join("".join(parts).split())

    def walk(self):
        for child in self.children:
            if isinstance(child, Element):
                yield child
                yield from child.walk()

    def find_all(self, predicate):
        return [e for e in self.walk() if predicate(e)]

    def with_attr(self, name, value=None):
        return self.find_all(lambda e: name in e.attrs and (value is None or e.attrs[name] == value))

    def with_class(self, name):
        return self.find_all(lambda e: name in e.attrs.get("class", "").split())


class PageParser(html.parser.HTMLParser):
    """Builds an element tree; an end tag that closes nothing open is an error of the page."""

    def __init__(self, name):
        super().__init__(convert_charrefs=True)
        self.name = name
        self.root = Element("#document", {}, None)
        self.current = self.root

    def handle_starttag(self, tag, attrs):
        element = Element(tag, attrs, self.current)
        self.current.children.append(element)
        if tag not in VOID_TAGS:
            self.current = element

    def handle_startendtag(self, tag, attrs):
        self.current.children.append(Element(tag, attrs, self.current))

    def handle_endtag(self, tag):
        if tag in VOID_TAGS:
            return
        if self.current.tag != tag:
            raise ValueError(f"{self.name}: </{tag}> at line {self.getpos()[0]} closes <{self.current.tag}>")
        self.current = self.current.parent

    def handle_data(self, data):
        self.current.children.append(data)


def load_pages(folder):
    pages = {}
    for path in sorted(pathlib.Path(folder).glob("*.html")):
        parser = PageParser(path.name)
        parser.feed(path.read_text(encoding="utf-8"))
        parser.close()
        if parser.current is not parser.root:
            raise ValueError(f"{path.name}: <{parser.current.tag}> is never closed")
        pages[path.name] = parser.root
    return pages


class Problems:
    def __init__(self):
        self.found = []
        self.checked = 0

    def check(self, ok, message):
        self.checked += 1
        if not ok:
            self.found.append(message)


def run_server(args, root, script_lines):
    """Runs a script on a fresh copy of the server root and returns the [console] texts in order."""
    shutil.rmtree(root, ignore_errors=True)
    shutil.copytree(args.template, root)
    script = root / "help_pages.havlok"
    script.write_text("\n".join(script_lines + ["quit"]) + "\n", encoding="utf-8")
    done = subprocess.run([args.server, "--quiet", "--root", str(root), "--plugin", args.plugin, str(script)],
                          capture_output=True, text=True, timeout=240)
    # Exit status 1 only says that some line failed (an unknown command): the checks name it.
    if done.returncode not in (0, 1):
        sys.exit(f"havlok-server ended with status {done.returncode}:\n{done.stderr}")
    return done.stdout.splitlines()


def plugin_console(lines):
    """The texts the plug-in printed on the console, without the "HAVLOK Plugin: " tag."""
    prefix = "[console] HAVLOK Plugin: "
    return [line[len(prefix):] for line in lines if line.startswith(prefix)]


def segments(lines):
    """Splits a transcript at the marker lines "[console] @@KEY" that the script echoes."""
    parts, key = {}, None
    for line in lines:
        if line.startswith("[console] @@"):
            key = line[len("[console] @@"):]
            parts[key] = []
        elif key is not None:
            parts[key].append(line)
    return parts


def read_commands_and_settings(args, work):
    texts = plugin_console(run_server(args, work / "root-list", ["rpg_help", "rpg_cvarlist 1"]))
    commands = dict(re.fullmatch(r"(rpg_\w+) - (.*)", t).groups() for t in texts if re.fullmatch(r"rpg_\w+ - .*", t))
    settings = dict(re.fullmatch(r"(havlok_\w+) '(.*)' //.*", t).groups()
                    for t in texts if re.fullmatch(r"havlok_\w+ '.*' //.*", t))
    if not commands or not settings:
        sys.exit("havlok-server listed no commands or no settings:\n" + "\n".join(texts))
    return commands, settings


def debug_commands_declared(sources):
    """The debug commands the plug-in declares, with their help texts: no command lists them."""
    declared = {}
    for path in sorted(pathlib.Path(sources).rglob("*.cpp")):
        text = path.read_text(encoding="utf-8")
        for name, help_text in re.findall(r'ConCommand\s+\w+\(\s*"(havlok_debug_\w+)"\s*,\s*\w+\s*,\s*"([^"]*)"', text):
            declared[name] = help_text
    return declared


def rows_by(pages, attribute):
    """Every element carrying the attribute, as {value: [(page name, element), ...]}."""
    found = {}
    for page_name, root in pages.items():
        for element in root.with_attr(attribute):
            found.setdefault(element.attrs[attribute], []).append((page_name, element))
    return found


def one_text(element, class_name):
    cells = element.with_class(class_name)
    return cells[0].text() if len(cells) == 1 else None


def check_listed_once(problems, rows, expected, what, page_hint):
    for name in sorted(expected):
        problems.check(name in rows, f"{name} ({what}) is not on {page_hint}")
    for name, places in sorted(rows.items()):
        problems.check(name in expected, f"{places[0][0]} lists {name}, which the plug-in does not have")
        problems.check(len(places) == 1, f"{name} is listed {len(places)} times")


def main():
    parser = argparse.ArgumentParser()
    for option in ("server", "plugin", "template", "pages", "sources", "work"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()
    work = pathlib.Path(args.work)
    problems = Problems()

    try:
        pages = load_pages(args.pages)
    except ValueError as error:
        sys.exit(f"FAIL: {error}")
    commands, settings = read_commands_and_settings(args, work)
    debug_commands = debug_commands_declared(args.sources)
    # An upgrade is what has a price (havlok_bot_maxlevel is no upgrade).
    upgrades = [m.group(1) for name in settings if (m := re.fullmatch(r"havlok_(\w+)_icost", name))]

    command_rows = rows_by(pages, "data-command")
    debug_rows = rows_by(pages, "data-debug-command")
    word_rows = rows_by(pages, "data-word")
    upgrade_sections = rows_by(pages, "data-upgrade")
    quota_levels = sorted({int(row.attrs["data-level"]) for root in pages.values()
                           for table in root.with_attr("data-quota") for row in table.with_attr("data-level")})

    # Everything else is asked of the plug-in in one run, each answer after its own marker.
    script = ["map de_dust", f"connect {PLAYER}", f"team {PLAYER} T", f"spawn {PLAYER}"]
    for word in sorted(word_rows):
        script += [f"echo @@console {word}", f"cmd {PLAYER} {word}", f"echo @@chat {word}", f"say {PLAYER} {word}"]
    script.append("echo @@usage")
    script += [f"rpg_help {name}" for name in commands]
    for level in quota_levels:
        script += [f"echo @@quota {level}", f"rpg_resetstats {PLAYER}", f"rpg_setlvl {PLAYER} {level}",
                   f"rpg_player {PLAYER}"]
    script.append(f"rpg_resetstats {PLAYER}")
    for upgrade in upgrades:
        maxlevel = int(settings[f"havlok_{upgrade}_maxlevel"])
        for level in range(1, maxlevel + 1):
            script += [f"echo @@price {upgrade} {level}", f"rpg_setupgradelvl {PLAYER} {upgrade} {level - 1}",
                       f"rpg_setcredits {PLAYER} 0", f"rpg_buyupgrade {PLAYER} {upgrade}"]
        script += [f"echo @@max {upgrade}", f"rpg_setupgradelvl {PLAYER} {upgrade} max",
                   f"rpg_buyupgrade {PLAYER} {upgrade}"]
    for upgrade in upgrades:
        script += [f"echo @@limit {upgrade}", f"havlok_{upgrade}_maxlevel 2147483647", f"havlok_{upgrade}_maxlevel"]
    script.append("havlok_debug 1")
    for name in sorted(set(debug_commands) | set(debug_rows)):
        script += [f"echo @@debug {name}", name]
    answers = segments(run_server(args, work / "root-checks", script))

    # Administrator commands: the usage and the help text exactly as rpg_help prints them.
    check_listed_once(problems, command_rows, commands, "administrator command", "commands.html")
    usage_texts = plugin_console(answers.get("usage", []))
    for name, desc in commands.items():
        usage = next((t for t in usage_texts if t.split(" ")[0] == name), None)
        for _, row in command_rows.get(name, []):
            problems.check(one_text(row, "desc") == desc, f"{name}: the page says {one_text(row, 'desc')!r}, "
                                                          f"the plug-in {desc!r}")
            problems.check(usage is not None and one_text(row, "usage") == " ".join(usage.split()),
                           f"{name}: the page's usage is {one_text(row, 'usage')!r}, the plug-in's {usage!r}")

    # Debug commands: the ones declared, each known to the running plug-in.
    check_listed_once(problems, debug_rows, debug_commands, "debug command", "commands.html")
    for name in sorted(set(debug_commands) | set(debug_rows)):
        unknown = any(f'Unknown command "{name}"' in line for line in answers.get(f"debug {name}", []))
        problems.check(not unknown, f"{name} is not a command of the running plug-in")
        for _, row in debug_rows.get(name, []):
            problems.check(one_text(row, "desc") == debug_commands.get(name),
                           f"{name}: the page says {one_text(row, 'desc')!r}, "
                           f"the plug-in {debug_commands.get(name)!r}")

    # Player words: where each works, as the page claims it.
    answer_prefixes = tuple(f"[{kind} {PLAYER}]" for kind in ("menu", "chat", "sound"))
    for word, places in sorted(word_rows.items()):
        for page_name, row in places:
            console = answers.get(f"console {word}", [])
            chat = answers.get(f"chat {word}", [])
            passed_on = f"[game {PLAYER}] {word}" in console
            claims = {"console": (not passed_on and any(l.startswith(answer_prefixes) for l in console)),
                      "chat": any(l.startswith(answer_prefixes) for l in chat)}
            for where, works in claims.items():
                claim = one_text(row, where)
                problems.check(claim in ("yes", "no"), f"{page_name}: {word} says {claim!r} for {where}")
                problems.check((claim == "yes") == works,
                               f"{page_name}: {word} {'works' if works else 'does nothing'} in the {where}, "
                               f"the page says {claim!r}")

    # Settings quoted in the pages: their defaults.
    for name, places in sorted(rows_by(pages, "data-setting").items()):
        for page_name, element in places:
            problems.check(name in settings, f"{page_name} quotes {name}, which is not a setting")
            problems.check(name not in settings or element.text() == settings[name],
                           f"{page_name}: {name} is {element.text()!r} on the page, "
                           f"{settings.get(name)!r} in the plug-in")

    # Upgrades: one section each, named as the plug-in names it, one row per level with its price.
    check_listed_once(problems, upgrade_sections, upgrades, "upgrade", "upgrades.html")
    for upgrade in upgrades:
        maxlevel = int(settings[f"havlok_{upgrade}_maxlevel"])
        at_max = re.search(r"has the maximum Level for (.+) \(Level (\d+)\)", "\n".join(answers.get(f"max {upgrade}", [])))
        problems.check(at_max is not None and int(at_max.group(2)) == maxlevel,
                       f"{upgrade}: the plug-in did not stop at level {maxlevel}")
        limit = re.search(r'"havlok_\w+_maxlevel" = "(\d+)"', "\n".join(answers.get(f"limit {upgrade}", [])))
        for page_name, section in upgrade_sections.get(upgrade, []):
            headings = section.find_all(lambda e: e.tag == "h2")
            problems.check(at_max is not None and bool(headings) and headings[0].text() == at_max.group(1),
                           f"{page_name}: the section of {upgrade} is headed "
                           f"{headings[0].text() if headings else None!r}, the plug-in calls it "
                           f"{at_max.group(1) if at_max else None!r}")
            for setting in ("maxlevel", "cost", "icost"):
                problems.check(bool(section.with_attr("data-setting", f"havlok_{upgrade}_{setting}")),
                               f"{page_name}: the section of {upgrade} does not state havlok_{upgrade}_{setting}")
            stated_limits = [e.text() for e in section.with_attr("data-maxlevel-limit", upgrade)]
            problems.check(limit is not None and stated_limits == [limit.group(1)],
                           f"{page_name}: {upgrade} may have {limit.group(1) if limit else None} levels at most, "
                           f"the page says {stated_limits}")
            rows = [row for table in section.with_attr("data-prices", upgrade) for row in table.with_attr("data-level")]
            levels = [int(row.attrs["data-level"]) for row in rows]
            problems.check(levels == list(range(1, maxlevel + 1)),
                           f"{page_name}: {upgrade} has levels {levels} on the page, 1 to {maxlevel} in the plug-in")
            for row, level in zip(rows, levels):
                price = re.search(r"enough credits to purchase .+ \(0/(\d+)\)",
                                  "\n".join(answers.get(f"price {upgrade} {level}", [])))
                problems.check(price is not None and one_text(row, "price") == price.group(1),
                               f"{page_name}: {upgrade} level {level} costs {one_text(row, 'price')!r} on the page, "
                               f"{price.group(1) if price else None!r} in the plug-in")

    # The quota table: what a player of that level needs, and the credits the levels up to it paid.
    for root_name, root in pages.items():
        for table in root.with_attr("data-quota"):
            for row in table.with_attr("data-level"):
                level = row.attrs["data-level"]
                stats = re.search(r"Level: \d+, Experience: 0/(\d+), Credits: (\d+)",
                                  "\n".join(answers.get(f"quota {level}", [])))
                problems.check(stats is not None and one_text(row, "quota") == stats.group(1),
                               f"{root_name}: the quota of level {level} is {one_text(row, 'quota')!r} on the page, "
                               f"{stats.group(1) if stats else None!r} in the plug-in")
                problems.check(stats is not None and one_text(row, "credits") == stats.group(2),
                               f"{root_name}: level {level} has paid {one_text(row, 'credits')!r} credits on the "
                               f"page, {stats.group(2) if stats else None!r} in the plug-in")

    # Console names in the text: each one a setting or a command of the plug-in.
    known = set(settings) | set(commands) | set(debug_commands)
    for page_name, root in pages.items():
        for code in root.find_all(lambda e: e.tag == "code"):
            for name in re.findall(r"\b(?:havlok|rpg)_\w+", code.text()):
                problems.check(name in known, f"{page_name} names {name}, which the plug-in does not have")

    for message in problems.found:
        print("FAIL:", message)
    print(f"{problems.checked - len(problems.found)} passed, {len(problems.found)} failed")
    return 1 if problems.found else 0


if __name__ == "__main__":
    sys.exit(main())
