// havlok-server: the simulated dedicated server. Plays a script (or standard input) and writes
// the transcript of what happened to standard output.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

#ifdef HAVLOK_HAVE_READLINE
#include <readline/history.h>
#include <readline/readline.h>
#endif

#include "script_commands.h"
#include "server.h"
#if HAVLOK_REAL_SOURCEHOOK
#include "host/real_sourcehook.h"
#endif

namespace {

const char kUsage[] =
    "usage: havlok-server [--root DIR] [--plugin FILE] [--gamelib FILE] [--maxplayers N] [--tickrate N]\n"
    "                     [--withhold NAME]... [--offer NAME=OTHERNAME]... [--show-chunks] [--quiet]\n"
    "                     [--profile] [SCRIPT]\n"
    "The plug-ins are those the entries DIR/cstrike/addons/metamod/*.vdf name, in file-name order;\n"
    "--plugin loads FILE instead, and no entry is read.\n";

// Exit status for a command line or start-up that does not let the server run at all.
constexpr int kCannotRun = 2;

// What ParseCommandLine fills in and main uses. An empty script means that commands come from
// standard input.
struct CommandLine {
    ServerOptions server;
    std::string script;
    bool quiet = false;
};

// Takes the whole text as a number in [low, high] and leaves value alone on failure. Empty text
// and trailing characters such as "12x" are refused. strtol clamps a number too big for a long to
// the limits of long, so the range test refuses that as well.
bool ParseCount(const char *text, int low, int high, int &value) {
    char *end = nullptr;
    long parsed = strtol(text, &end, 10);
    if (!*text || *end || parsed < low || parsed > high)
        return false;
    value = (int)parsed;
    return true;
}

// Falls back to the path as given when it cannot be made absolute. The normalising works on the
// text alone: "/a/b/../c" becomes "/a/c" without a look at the disk.
std::string Absolute(const std::string &path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

// Walks the arguments once, left to right, so a later option overrides an earlier one of the same
// kind, while --withhold and --offer add up. Stops at the first mistake with the reason in why.
bool ParseCommandLine(int argc, char **argv, CommandLine &line, std::string &why) {
    line.server.root = HAVLOK_DEFAULT_ROOT;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Fetches the value of the current option and moves i past it, so that the loop does not
        // read the value as an argument of its own.
        auto value = [&](const char *&out) {
            if (i + 1 >= argc) {
                why = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        const char *v = nullptr;
        if (arg == "--root") {
            if (!value(v))
                return false;
            line.server.root = v;
        } else if (arg == "--plugin") {
            if (!value(v))
                return false;
            line.server.plugins = PluginSource::File;
            line.server.plugin = v;
        } else if (arg == "--gamelib") {
            if (!value(v))
                return false;
            line.server.gamelib = v;
        } else if (arg == "--maxplayers") {
            if (!value(v))
                return false;
            if (!ParseCount(v, 1, 64, line.server.maxplayers)) {
                why = "--maxplayers takes a number from 1 to 64";
                return false;
            }
        } else if (arg == "--tickrate") {
            if (!value(v))
                return false;
            if (!ParseCount(v, 1, 1000, line.server.tickrate)) {
                why = "--tickrate takes a number from 1 to 1000";
                return false;
            }
        } else if (arg == "--withhold") {
            if (!value(v))
                return false;
            line.server.rules.Withhold(v);
        } else if (arg == "--offer") {
            if (!value(v))
                return false;
            std::string rule = v;
            // Splits at the first equals sign: "A=B=C" offers A under the name "B=C".
            size_t eq = rule.find('=');
            if (eq == std::string::npos) {
                why = "--offer takes NAME=OTHERNAME";
                return false;
            }
            if (!line.server.rules.Offer(rule.substr(0, eq), rule.substr(eq + 1), why))
                return false;
        } else if (arg == "--show-chunks") {
            line.server.show_chunks = true;
        } else if (arg == "--quiet") {
            line.quiet = true;
        } else if (arg == "--profile") {
            line.server.profile = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" does not get here because of the size test; it is taken as the script's
            // name.
            why = "unknown option " + arg;
            return false;
        } else if (!line.script.empty()) {
            why = "only one SCRIPT";
            return false;
        } else {
            line.script = arg;
        }
    }
    // Files named on the command line are relative to where the server was started, not its root.
    line.server.root = Absolute(line.server.root);
    // These paths must be made absolute here, before main changes directory to the root; a
    // relative one would then be looked up under the root. Empty ones are skipped because empty
    // means not given.
    if (line.server.plugins == PluginSource::File)
        line.server.plugin = Absolute(line.server.plugin);
    if (!line.server.gamelib.empty())
        line.server.gamelib = Absolute(line.server.gamelib);
    if (!line.script.empty())
        line.script = Absolute(line.script);
    return true;
}

// Reads the next line from standard input, with line editing when it is a terminal.
bool ReadInteractive(bool terminal, std::string &line) {
#ifdef HAVLOK_HAVE_READLINE
    if (terminal) {
        char *text = readline("] ");
        // readline returns null at the end of input. Otherwise the text is allocated with malloc
        // and belongs to the caller, hence the copy and the free below.
        if (!text)
            return false;
        line = text;
        if (*text)
            add_history(text);
        free(text);
        return true;
    }
#endif
    if (terminal) {
        fputs("] ", stdout);
        // The prompt has no newline, so without the flush it could stay in the buffer while the
        // server waits for input.
        fflush(stdout);
    }
    return static_cast<bool>(std::getline(std::cin, line));
}

} // namespace

// Start-up runs in a fixed order: options, script, root directory, hooks and console, then the
// server, each step ending the program with kCannotRun if it fails. After that one line at a time
// goes to the runner until the input ends or a line asks to quit.
int main(int argc, char **argv) {
    CommandLine line;
    std::string why;
    // Help is recognised only as the first argument; anywhere else these words are unknown
    // options.
    if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (!ParseCommandLine(argc, argv, line, why)) {
        fprintf(stderr, "havlok-server: %s\n%s", why.c_str(), kUsage);
        return kCannotRun;
    }
    std::ifstream script;
    if (!line.script.empty()) {
        // Opened before the server exists, so an unreadable script is reported with nothing
        // started yet.
        script.open(line.script, std::ios::binary);
        if (!script) {
            fprintf(stderr, "havlok-server: cannot read the script %s\n", line.script.c_str());
            return kCannotRun;
        }
    }
    if (chdir(line.server.root.c_str()) != 0) {
        fprintf(stderr, "havlok-server: cannot enter the server root %s\n", line.server.root.c_str());
        return kCannotRun;
    }

#if HAVLOK_REAL_SOURCEHOOK
    // The plug-ins of this build hook through the published host's manager; it outlives the server.
    std::unique_ptr<HostHooks> hooks = MakeRealSourceHook();
    line.server.hooks = hooks.get();
#endif
#if HAVLOK_ENGINE_VSTDLIB
    // The engine's console is the console library's, as on a real server.
    if (!FindLibraryConsole(line.server.console, why)) {
        fprintf(stderr, "havlok-server: %s\n", why.c_str());
        return kCannotRun;
    }
#endif
    Server server(line.server);
    if (!server.Start(why)) {
        // Writes out what the server logged during the failed start, so it is not held back behind
        // the error message.
        server.transcript().Flush();
        fprintf(stderr, "havlok-server: %s\n", why.c_str());
        return kCannotRun;
    }

    // A script takes precedence, so the prompt and line editing appear only when there is none and
    // input is a terminal.
    bool terminal = line.script.empty() && isatty(STDIN_FILENO);
    // On a terminal the typed line is already on the screen.
    ScriptRunner runner(server, !line.quiet && !terminal);
    bool failed = false;
    int number = 0;
    std::string text;
    while (!runner.QuitRequested()) {
        bool got = line.script.empty() ? ReadInteractive(terminal, text)
                                       : static_cast<bool>(std::getline(script, text));
        if (!got)
            break;
        // A failed line is remembered but does not stop the run. Blank and comment lines are
        // counted too, so the number matches the line in the script.
        if (!runner.RunLine(++number, text))
            failed = true;
    }
    // Reached after a quit and at the end of the input alike.
    server.Shutdown();
    return failed ? 1 : 0;
}
