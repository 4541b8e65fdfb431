// The engine's console: runs console text (from the script, a cfg file, or the plug-in's
// ServerCommand), knows echo and exec, and hands every other command to the registered console
// variables and commands. While a command runs, Argc/Argv/Args describe it.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console_parse.h"

class CallProfile;
class ConCommandBase;
class ConVar;
class CvarRegistry;
class Transcript;

class Console {
  public:
    // Texts run by one Drain at most: a plug-in that queues a command from every command it runs
    // would otherwise never let the server go on.
    static constexpr int kMaxDrained = 10000;
    static constexpr int kMaxExecDepth = 16;

    Console(CvarRegistry &registry, Transcript &transcript, std::string game_dir);

    // Runs a console text now, each command followed by whatever it queued. Returns the names of
    // the text's own commands that nobody knows (not those of files it execs or texts it queues).
    std::vector<std::string> Execute(const std::string &text);

    // Queues text to run once the current command, script line or frame has finished.
    void ServerCommand(const char *text);
    // Runs the queued texts, oldest first, until none is left.
    void Drain();

    // Times the plug-ins' commands and the change callbacks of their variables; null: nothing.
    // `plugin_owns` tells the plug-ins' console objects from the others.
    void SetProfile(CallProfile *profile, std::function<bool(const void *object)> plugin_owns);

    int Argc() const;
    const char *Argv(int i) const;
    const char *Args() const;

    // Makes a command the one being handled for the scope's lifetime (also for client commands).
    class ArgsScope {
      public:
        ArgsScope(Console &console, ConsoleCommand command);
        ~ArgsScope();
        ArgsScope(const ArgsScope &) = delete;
        ArgsScope &operator=(const ArgsScope &) = delete;

      private:
        Console &m_console;
    };

  private:
    // False when nobody knows the command.
    bool Run(const ConsoleCommand &command);
    void Echo(const ConsoleCommand &command);
    void Exec(const ConsoleCommand &command);
    void ShowOrSet(ConVar *var, const ConsoleCommand &command);
    // The profile when it is on and the object is the plug-in's, else null.
    CallProfile *ProfileFor(const ConCommandBase *base) const;

    CvarRegistry &m_registry;
    Transcript &m_transcript;
    std::string m_game_dir;
    CallProfile *m_profile = nullptr;
    std::function<bool(const void *object)> m_plugin_owns;
    // The commands being handled, innermost last; each stays put while it is handled, so the
    // texts handed out by Argv stay valid.
    std::vector<std::unique_ptr<ConsoleCommand>> m_running;
    std::deque<std::string> m_queue;
    bool m_draining = false;
    int m_exec_depth = 0;
};
