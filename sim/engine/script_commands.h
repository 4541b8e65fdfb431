// The script's commands: one line at a time, each either a command of the simulated server
// (players, time, game events, the plug-in host) or a line for the engine's console. A line that
// cannot be run changes nothing and prints "[error] line N: why".
#pragma once

#include <string>
#include <vector>

class Server;
struct Client;

class ScriptRunner {
  public:
    ScriptRunner(Server &server, bool echo);

    // Runs one line; false when it failed. Comment and blank lines do nothing.
    bool RunLine(int number, const std::string &line);
    // Set by `quit`.
    bool QuitRequested() const { return m_quit; }

  private:
    typedef std::vector<std::string> Args;
    typedef bool (ScriptRunner::*Handler)(const Args &args, std::string &why);
    struct Command {
        const char *name;
        int min_args;
        int max_args; // -1: any number
        const char *usage;
        Handler run;
        // The whole rest of the line is the one argument, as written: no script quoting.
        bool rest_of_line = false;
    };
    static const Command kCommands[];

    // NAME as a player: the name, "#N" (slot N) or "@N" (user id N).
    Client *FindPlayer(const std::string &ref, std::string &why);
    // A player or `world` (null) as the one who hurts or kills.
    bool FindAttacker(const std::string &ref, Client *&attacker, std::string &why);
    bool NeedGame(std::string &why);

    bool Map(const Args &args, std::string &why);
    bool EndMap(const Args &args, std::string &why);
    bool Frames(const Args &args, std::string &why);
    bool Wait(const Args &args, std::string &why);
    bool RealTime(const Args &args, std::string &why);
    bool Connect(const Args &args, std::string &why);
    bool Bot(const Args &args, std::string &why);
    bool Disconnect(const Args &args, std::string &why);
    bool Team(const Args &args, std::string &why);
    bool Spawn(const Args &args, std::string &why);
    bool Hurt(const Args &args, std::string &why);
    bool Kill(const Args &args, std::string &why);
    bool Jump(const Args &args, std::string &why);
    bool Land(const Args &args, std::string &why);
    bool Pickup(const Args &args, std::string &why);
    bool Detonate(const Args &args, std::string &why);
    bool RoundStart(const Args &args, std::string &why);
    bool RoundEnd(const Args &args, std::string &why);
    bool Say(const Args &args, std::string &why);
    bool Cmd(const Args &args, std::string &why);
    bool MenuSelect(const Args &args, std::string &why);
    bool SetPos(const Args &args, std::string &why);
    bool SetVel(const Args &args, std::string &why);
    bool SetHealth(const Args &args, std::string &why);
    bool SetArmor(const Args &args, std::string &why);
    bool Event(const Args &args, std::string &why);
    bool Show(const Args &args, std::string &why);
    bool Players(const Args &args, std::string &why);
    bool Plugins(const Args &args, std::string &why);
    bool Unload(const Args &args, std::string &why);
    bool Load(const Args &args, std::string &why);
    bool Pause(const Args &args, std::string &why);
    bool Unpause(const Args &args, std::string &why);
    bool Quit(const Args &args, std::string &why);
    bool Sql(const Args &args, std::string &why);

    // A `wait`-style argument as the frames it takes; false with the reason when it is none.
    bool SecondsAsFrames(const char *command, const std::string &word, long &frames, std::string &why);
    bool Join(const std::string &name, const std::string &steamid, bool fake, std::string &why);
    bool SetVector(const Args &args, bool velocity, std::string &why);
    bool SetValue(const Args &args, bool armor, std::string &why);

    Server &m_server;
    bool m_echo;
    bool m_quit = false;
};
