/*
 * Runs console text. Execute splits it into commands, and Run settles for each whether it is echo,
 * exec, a registered command or a variable; Drain then runs what the command queued through
 * ServerCommand. Exec feeds a file's lines back into Execute, so these calls nest, and m_draining
 * and m_exec_depth keep that nesting in bounds. A registered command gets its words through
 * m_running, whose last entry Argc, Argv and Args read.
 */
#include "console.h"

#include <filesystem>
#include <fstream>
#include <strings.h>

#include "call_profile.h"
#include "convar.h"
#include "cvar_registry.h"
#include "transcript.h"

Console::Console(CvarRegistry &registry, Transcript &transcript, std::string game_dir)
    : m_registry(registry), m_transcript(transcript), m_game_dir(std::move(game_dir)) {}

Console::ArgsScope::ArgsScope(Console &console, ConsoleCommand command) : m_console(console) {
    m_console.m_running.push_back(std::make_unique<ConsoleCommand>(std::move(command)));
}

// Removes whatever entry is last, so scopes have to end in the reverse order of their making.
Console::ArgsScope::~ArgsScope() { m_console.m_running.pop_back(); }

void Console::SetProfile(CallProfile *profile, std::function<bool(const void *object)> plugin_owns) {
    m_profile = profile;
    m_plugin_owns = std::move(plugin_owns);
}

CallProfile *Console::ProfileFor(const ConCommandBase *base) const {
    // An empty std::function throws when called, hence the test of m_plugin_owns before its use.
    return m_profile && m_plugin_owns && m_plugin_owns(base) ? m_profile : nullptr;
}

int Console::Argc() const { return m_running.empty() ? 0 : (int)m_running.back()->argv.size(); }

const char *Console::Argv(int i) const {
    // An index out of range, or no running command, gives an empty text and not null, so callers
    // can read the result unchecked.
    if (m_running.empty() || i < 0 || i >= (int)m_running.back()->argv.size())
        return "";
    return m_running.back()->argv[(size_t)i].c_str();
}

const char *Console::Args() const { return m_running.empty() ? "" : m_running.back()->args.c_str(); }

std::vector<std::string> Console::Execute(const std::string &text) {
    std::vector<std::string> unknown;
    for (const std::string &line : SplitConsoleCommands(text)) {
        ConsoleCommand command = TokenizeConsoleCommand(line);
        if (command.argv.empty())
            continue;
        if (!Run(command))
            unknown.push_back(command.argv[0]);
        // If "a;b" is run from outside a drain and a queues c, the order is a, c, b. Inside a
        // drain this call returns at once and the order is a, b, c.
        Drain();
    }
    return unknown;
}

void Console::ServerCommand(const char *text) {
    if (!text)
        return;
    std::string queued(text);
    // The missing line break is only reported. The text still runs, and does not merge with the
    // next one, as each queued text is executed separately.
    if (queued.empty() || queued.back() != '\n')
        m_transcript.ConsolePrintf("ServerCommand: text without its closing line break: %s\n", text);
    m_queue.push_back(queued);
}

void Console::Drain() {
    if (m_draining)
        return; // the outer loop runs what this command queued
    m_draining = true;
    int drained = 0;
    while (!m_queue.empty()) {
        // Counts texts, not commands, including those queued during the loop. With 10003 waiting,
        // 10000 run and the check stops the next before it is taken off, so 3 are reported as
        // dropped.
        if (++drained > kMaxDrained) {
            m_transcript.ConsolePrintf("ServerCommand: more than %d texts queued one after another; "
                                       "%d dropped\n",
                                       kMaxDrained, (int)m_queue.size());
            m_queue.clear();
            break;
        }
        // Copied because pop_front destroys the element, and taken off before it runs so that the
        // queue holds only texts still waiting.
        std::string text = m_queue.front();
        m_queue.pop_front();
        Execute(text);
    }
    m_draining = false;
}

bool Console::Run(const ConsoleCommand &command) {
    const std::string &name = command.argv[0];
    // The built-in names are tested before the registry, so a registered object called echo or
    // exec is not reached from here.
    if (strcasecmp(name.c_str(), "echo") == 0) {
        Echo(command);
        return true;
    }
    if (strcasecmp(name.c_str(), "exec") == 0) {
        Exec(command);
        return true;
    }
    ConCommandBase *base = m_registry.FindCommandBase(name.c_str());
    if (!base) {
        m_transcript.ConsolePrintf("Unknown command \"%s\"\n", name.c_str());
        return false;
    }
    if (base->IsCommand()) {
        // Dispatch passes no arguments, so the command must already be on m_running when it is
        // called.
        ArgsScope scope(*this, command);
        CallProfile *profile = ProfileFor(base);
        ScopedCallTimer timer(profile, "command:", profile ? base->GetName() : "");
        static_cast<ConCommand *>(base)->Dispatch();
    } else {
        ShowOrSet(static_cast<ConVar *>(base), command);
    }
    return true;
}

void Console::Echo(const ConsoleCommand &command) {
    std::string text;
    // Words are joined by one blank whatever stood between them: echo a    b prints "a b".
    for (size_t i = 1; i < command.argv.size(); ++i) {
        if (i > 1)
            text += ' ';
        text += command.argv[i];
    }
    m_transcript.Console((text + "\n").c_str());
}

void Console::Exec(const ConsoleCommand &command) {
    if (command.argv.size() < 2) {
        m_transcript.Console("exec <filename>: runs a file of the game directory's cfg folder\n");
        return;
    }
    const std::string &file = command.argv[1];
    // Only files of the cfg folder: no way out of it.
    bool escapes = file.empty() || file[0] == '/' || file == ".." || file.compare(0, 3, "../") == 0 ||
                   file.find("/../") != std::string::npos ||
                   (file.size() >= 3 && file.compare(file.size() - 3, 3, "/..") == 0);
    // Only whole ".." path parts count: "../x", "a/../b" and "a/.." are refused, while "a..b"
    // passes.
    if (escapes) {
        m_transcript.ConsolePrintf("exec: invalid path \"%s\"\n", file.c_str());
        return;
    }
    // The depth is that of files still being read, so a file that execs itself runs 16 times and
    // the 17th is refused.
    if (m_exec_depth >= kMaxExecDepth) {
        m_transcript.ConsolePrintf("exec: %s nests deeper than %d files; not run\n", file.c_str(),
                                   kMaxExecDepth);
        return;
    }
    std::string path = m_game_dir + "/cfg/" + file;
    std::error_code error;
    // "server" becomes "server.cfg" only if no regular file "server" exists. A dot anywhere, even
    // in a folder's name, rules the ending out.
    if (!std::filesystem::is_regular_file(path, error) && file.find('.') == std::string::npos)
        path += ".cfg";
    std::ifstream in;
    if (std::filesystem::is_regular_file(path, error))
        in.open(path, std::ios::binary);
    if (!in.is_open()) {
        m_transcript.ConsolePrintf("exec: couldn't exec %s\n", file.c_str());
        return;
    }
    ++m_exec_depth;
    std::string line;
    // Lines run one at a time, so a quote left open does not reach into the next. Names of unknown
    // commands are not passed up to the caller.
    while (std::getline(in, line))
        Execute(line);
    --m_exec_depth;
}

void Console::ShowOrSet(ConVar *var, const ConsoleCommand &command) {
    if (command.argv.size() == 1) {
        m_transcript.ConsolePrintf("\"%s\" = \"%s\" ( def. \"%s\" )\n", var->GetName(), var->GetString(),
                                   var->GetDefault());
        const char *help = var->GetHelpText();
        if (help && *help)
            m_transcript.ConsolePrintf(" - %s\n", help);
        return;
    }
    // One value word is taken as it is; more words are the whole rest of the command.
    const std::string &value = command.argv.size() == 2 ? command.argv[1] : command.args;
    // A change callback runs inside the owner's SetValue, so the set is what can be timed.
    CallProfile *profile = ProfileFor(var);
    ScopedCallTimer timer(profile, "cvar:", profile ? var->GetName() : "");
    var->SetValue(value.c_str());
}
