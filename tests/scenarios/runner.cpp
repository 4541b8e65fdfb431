// Runs one scenario script through havlok-server against a fresh copy of a server root and checks
// the transcript against the expectations written in the script's comment lines:
//   #@ args: ...    extra command-line arguments (blank-separated, double quotes group)
//   #@ exit: N      the expected exit status (default 0)
//   #@ file: PATH TEXT   before the run, the file PATH of the server root holds TEXT (\n, \t, \",
//                   \\ and \xHH escapes), its folders made as needed
//   #@ remove: PATH before the run, the file or folder PATH of the server root is gone
//   #@ gamelib: FILE  before the run, the game library of the server root is FILE, a library built
//                   next to the template root (so the engine and the plug-in both see that one)
//   #@ library: PATH FILE  before the run, the file PATH of the server root is FILE, a library
//                   built next to the template root (another plug-in for an entry to name)
//   #= TEXT         a line that must appear exactly, after the line matched by the expectation before
//   #~ REGEX        the same, the regular expression (ECMAScript) matching the whole line
//   #! TEXT         no line may contain TEXT
//   #!~ REGEX       no line may match REGEX as a whole
// The server sees these as comment lines. The root is removed when the scenario passes (unless
// --keep) and kept for reading when it fails. It is started in the fresh root, so a relative path in
// args: is one inside it, and finds its plug-ins there as the host would, through
// cstrike/addons/metamod/*.vdf, unless --plugin names one. Usage:
//   scenario_runner --server EXE --template DIR [--plugin SO] --script FILE --work DIR [--timeout SECONDS]
//                   [--keep]
// GCC 12 warns falsely inside std::regex's own headers when optimising with the sanitizers on;
// the warning is about the library's code, not this file's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <functional>
#include <regex>
#pragma GCC diagnostic pop

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Expectation {
    enum Kind { Exact, Regex, Absent, AbsentRegex } kind;
    std::string text;
    std::regex pattern;
    int line; // in the script
};

// A change to the fresh server root before the run.
struct Setup {
    std::string path; // relative to the root
    bool remove;
    std::string bytes;
    std::string copy_from; // a file to copy instead of the bytes, relative to the build folder
};

struct Scenario {
    std::vector<std::string> args;
    std::vector<Setup> setups;
    int exit_status = 0;
    std::vector<Expectation> expectations;
};

struct Options {
    std::string server, templ, plugin, script, work;
    int timeout = 240;
    bool keep = false; // the root stays after a pass, for a caller that goes on with it
};

bool StartsWith(const std::string &text, const char *prefix) {
    return text.compare(0, strlen(prefix), prefix) == 0;
}

// The text after a marker, without the one blank that separates it.
std::string After(const std::string &line, size_t marker_length) {
    std::string rest = line.substr(marker_length);
    if (!rest.empty() && rest[0] == ' ')
        rest.erase(0, 1);
    return rest;
}

bool SplitArgs(const std::string &text, std::vector<std::string> &args) {
    std::string word;
    bool in_word = false, quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (in_word)
                args.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word)
        args.push_back(word);
    return !quoted;
}

// A path inside the server root: relative, and never climbing out of it.
bool InsideRoot(const std::string &path) {
    fs::path p(path);
    if (path.empty() || p.is_absolute())
        return false;
    for (const fs::path &part : p) {
        if (part == "..")
            return false;
    }
    return true;
}

bool Unescape(const std::string &text, std::string &bytes) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case 'n':
            bytes += '\n';
            break;
        case 't':
            bytes += '\t';
            break;
        case '"':
            bytes += '"';
            break;
        case '\\':
            bytes += '\\';
            break;
        case 'x':
            if (i + 2 >= text.size() || !isxdigit((unsigned char)text[i + 1]) ||
                !isxdigit((unsigned char)text[i + 2]))
                return false;
            bytes += (char)std::stoi(text.substr(i + 1, 2), nullptr, 16);
            i += 2;
            break;
        default:
            return false;
        }
    }
    return true;
}

bool ReadScenario(const std::string &file, Scenario &scenario, std::string &why) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        why = "cannot read " + file;
        return false;
    }
    // In every scenario: the plug-in leaves nothing registered with the engine when it unloads.
    for (const char *leftover : {"registered; withdrawn", "in place; removed", "listener registered; removed"})
        scenario.expectations.push_back({Expectation::Absent, leftover, std::regex(), 0});
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string where = file + ":" + std::to_string(number) + ": ";
        try {
            if (StartsWith(line, "#@ args:")) {
                if (!SplitArgs(After(line, 8), scenario.args)) {
                    why = where + "unbalanced quotes in args";
                    return false;
                }
            } else if (StartsWith(line, "#@ exit:")) {
                std::string value = After(line, 8);
                char *end = nullptr;
                long status = strtol(value.c_str(), &end, 10);
                if (value.empty() || *end || status < 0 || status > 255) {
                    why = where + "exit takes a status from 0 to 255";
                    return false;
                }
                scenario.exit_status = (int)status;
            } else if (StartsWith(line, "#@ file:") || StartsWith(line, "#@ remove:")) {
                bool remove = StartsWith(line, "#@ remove:");
                std::string rest = After(line, remove ? 10 : 8);
                size_t blank = remove ? rest.size() : rest.find(' ');
                Setup setup{rest.substr(0, blank), remove, "", ""};
                if (!InsideRoot(setup.path)) {
                    why = where + "the path must be inside the server root";
                    return false;
                }
                if (!remove &&
                    (blank == std::string::npos || !Unescape(rest.substr(blank + 1), setup.bytes))) {
                    why = where + "file takes a path and a text with valid escapes";
                    return false;
                }
                scenario.setups.push_back(setup);
            } else if (StartsWith(line, "#@ gamelib:")) {
                std::string file = After(line, 11);
                if (file.empty() || file.find('/') != std::string::npos) {
                    why = where + "gamelib takes the file name of a library in the build folder";
                    return false;
                }
                scenario.setups.push_back({"cstrike/bin/server_i486.so", false, "", file});
            } else if (StartsWith(line, "#@ library:")) {
                std::string rest = After(line, 11);
                size_t blank = rest.find(' ');
                Setup setup{rest.substr(0, blank), false, "",
                            blank == std::string::npos ? "" : rest.substr(blank + 1)};
                if (!InsideRoot(setup.path) || setup.copy_from.empty() ||
                    setup.copy_from.find('/') != std::string::npos) {
                    why = where + "library takes a path in the server root and a library in the build folder";
                    return false;
                }
                scenario.setups.push_back(setup);
            } else if (StartsWith(line, "#!~")) {
                std::string text = After(line, 3);
                scenario.expectations.push_back({Expectation::AbsentRegex, text, std::regex(text), number});
            } else if (StartsWith(line, "#!")) {
                scenario.expectations.push_back({Expectation::Absent, After(line, 2), std::regex(), number});
            } else if (StartsWith(line, "#=")) {
                scenario.expectations.push_back({Expectation::Exact, After(line, 2), std::regex(), number});
            } else if (StartsWith(line, "#~")) {
                std::string text = After(line, 2);
                scenario.expectations.push_back({Expectation::Regex, text, std::regex(text), number});
            } else if (StartsWith(line, "#@")) {
                why = where + "unknown directive (args:, exit:, file:, remove:, gamelib: or library:)";
                return false;
            }
        } catch (const std::regex_error &error) {
            why = where + "bad regular expression: " + error.what();
            return false;
        }
    }
    return true;
}

// A fresh server root: the template copied into an emptied work folder.
bool PrepareWork(const Options &options, const Scenario &scenario, std::string &why) {
    std::error_code error;
    fs::remove_all(options.work, error);
    if (error) {
        why = "cannot remove " + options.work + ": " + error.message();
        return false;
    }
    fs::create_directories(fs::path(options.work).parent_path(), error);
    fs::copy(options.templ, options.work, fs::copy_options::recursive | fs::copy_options::copy_symlinks,
             error);
    if (error) {
        why = "cannot copy " + options.templ + " to " + options.work + ": " + error.message();
        return false;
    }
    for (const Setup &setup : scenario.setups) {
        fs::path target = fs::path(options.work) / setup.path;
        if (setup.remove) {
            fs::remove_all(target, error);
        } else if (!setup.copy_from.empty()) {
            fs::path from = fs::path(options.templ).parent_path() / setup.copy_from;
            fs::create_directories(target.parent_path(), error);
            if (!error)
                fs::copy_file(from, target, fs::copy_options::overwrite_existing, error);
        } else {
            fs::create_directories(target.parent_path(), error);
            std::ofstream out(target, std::ios::binary | std::ios::trunc);
            out << setup.bytes;
            if (!out.good())
                error = std::make_error_code(std::errc::io_error);
        }
        if (error) {
            why = "cannot prepare " + target.string() + ": " + error.message();
            return false;
        }
    }
    return true;
}

std::string ReadFile(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Runs the server with its output in two files; returns the exit status, or -1 with the reason.
int RunServer(const Options &options, const Scenario &scenario, const std::string &out_file,
              const std::string &err_file, std::string &why) {
    std::vector<std::string> argv = {options.server, "--root", options.work};
    if (!options.plugin.empty())
        argv.insert(argv.end(), {"--plugin", options.plugin});
    argv.insert(argv.end(), scenario.args.begin(), scenario.args.end());
    argv.push_back(options.script);
    std::vector<char *> c_argv;
    for (std::string &arg : argv)
        c_argv.push_back(&arg[0]);
    c_argv.push_back(nullptr);

    pid_t child = fork();
    if (child < 0) {
        why = std::string("fork: ") + strerror(errno);
        return -1;
    }
    if (child == 0) {
        int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int none = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || none < 0)
            _exit(127);
        dup2(none, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        if (chdir(options.work.c_str()) != 0)
            _exit(127);
        execv(c_argv[0], c_argv.data());
        _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout);
    int status = 0;
    while (true) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0 && errno != EINTR) {
            why = std::string("waitpid: ") + strerror(errno);
            return -1;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            why = "the server ran longer than " + std::to_string(options.timeout) + " s and was killed";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFSIGNALED(status)) {
        why = "the server died of signal " + std::to_string(WTERMSIG(status)) + " (" +
              strsignal(WTERMSIG(status)) + ")";
        return -1;
    }
    return WEXITSTATUS(status);
}

// Every failed expectation, described.
std::vector<std::string> Check(const Scenario &scenario, const std::vector<std::string> &lines) {
    std::vector<std::string> failures;
    size_t next = 0; // the first line an ordered expectation may match
    for (const Expectation &e : scenario.expectations) {
        std::string where = "script line " + std::to_string(e.line) + ": ";
        if (e.kind == Expectation::Exact || e.kind == Expectation::Regex) {
            size_t i = next;
            for (; i < lines.size(); ++i) {
                bool match =
                    e.kind == Expectation::Exact ? lines[i] == e.text : std::regex_match(lines[i], e.pattern);
                if (match)
                    break;
            }
            if (i == lines.size()) {
                failures.push_back(where + "missing, after transcript line " + std::to_string(next) + ": " +
                                   (e.kind == Expectation::Exact ? "#= " : "#~ ") + e.text);
            } else {
                next = i + 1;
            }
        } else {
            for (size_t i = 0; i < lines.size(); ++i) {
                bool match = e.kind == Expectation::Absent ? lines[i].find(e.text) != std::string::npos
                                                           : std::regex_match(lines[i], e.pattern);
                if (match) {
                    failures.push_back(where + "forbidden, found in transcript line " +
                                       std::to_string(i + 1) + ": " +
                                       (e.kind == Expectation::Absent ? "#! " : "#!~ ") + e.text);
                    break;
                }
            }
        }
    }
    return failures;
}

bool ParseOptions(int argc, char **argv, Options &options) {
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (name == "--keep") {
            options.keep = true;
            continue;
        }
        if (i + 1 == argc)
            return false;
        std::string value = argv[++i];
        if (name == "--server")
            options.server = value;
        else if (name == "--template")
            options.templ = value;
        else if (name == "--plugin")
            options.plugin = value;
        else if (name == "--script")
            options.script = value;
        else if (name == "--work")
            options.work = value;
        else if (name == "--timeout")
            options.timeout = atoi(value.c_str());
        else
            return false;
    }
    return !options.server.empty() && !options.templ.empty() && !options.script.empty() &&
           !options.work.empty() && options.timeout > 0;
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        fprintf(stderr,
                "usage: scenario_runner --server EXE --template DIR [--plugin SO] --script FILE --work DIR "
                "[--timeout SECONDS] [--keep]\n");
        return 2;
    }
    options.work = fs::absolute(options.work).lexically_normal().string();
    options.server = fs::absolute(options.server).string();
    if (!options.plugin.empty())
        options.plugin = fs::absolute(options.plugin).string();
    options.script = fs::absolute(options.script).string();

    Scenario scenario;
    std::string why;
    if (!ReadScenario(options.script, scenario, why) || !PrepareWork(options, scenario, why)) {
        fprintf(stderr, "scenario_runner: %s\n", why.c_str());
        return 1;
    }
    std::string out_file = options.work + ".stdout", err_file = options.work + ".stderr";
    int status = RunServer(options, scenario, out_file, err_file, why);
    std::string transcript = ReadFile(out_file);
    std::vector<std::string> lines = Lines(transcript);

    std::vector<std::string> failures;
    if (status < 0)
        failures.push_back(why);
    else if (status != scenario.exit_status)
        failures.push_back("exit status " + std::to_string(status) + ", expected " +
                           std::to_string(scenario.exit_status));
    std::vector<std::string> unmet = Check(scenario, lines);
    failures.insert(failures.end(), unmet.begin(), unmet.end());

    if (failures.empty()) {
        // A passed scenario's root is of no more use, and all of them together take hundreds of MB.
        std::error_code error;
        if (!options.keep) {
            for (const std::string &left : {options.work, out_file, err_file})
                fs::remove_all(left, error);
        }
        printf("ok: %s (%d expectations)\n", options.script.c_str(), (int)scenario.expectations.size());
        return 0;
    }
    printf("FAILED: %s (its server root is kept in %s)\n", options.script.c_str(), options.work.c_str());
    for (const std::string &failure : failures)
        printf("  %s\n", failure.c_str());
    printf("---- transcript (standard output) ----\n");
    for (size_t i = 0; i < lines.size(); ++i)
        printf("%5d  %s\n", (int)i + 1, lines[i].c_str());
    std::string errors = ReadFile(err_file);
    if (!errors.empty())
        printf("---- standard error ----\n%s", errors.c_str());
    return 1;
}
