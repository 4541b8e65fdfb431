// A real havlok-server process on a fresh copy of the staged server root, driven line by line
// through its standard input as an administrator would type, its output collected as it comes.
// For the tests of several game servers sharing one network database. Free of GoogleTest.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fixture {

class GameServer {
  public:
    GameServer() = default;
    // Kills the process if it still runs and removes the root.
    ~GameServer();
    GameServer(const GameServer &) = delete;
    GameServer &operator=(const GameServer &) = delete;

    // A fresh root from the staged one (in a temporary folder of its own); false with Error().
    bool MakeRoot();
    // A file below the game directory (cstrike/), made with its folders; mode as given.
    bool WriteGameFile(const std::string &relative, const std::string &text, mode_t mode = 0600);
    // Starts havlok-server on the root with these extra arguments (say, --profile).
    bool Start(const std::vector<std::string> &arguments = {});
    // One line to its console.
    bool Send(const std::string &line);
    // Sends "echo MARK" after the lines and waits until it came back: everything before it ran.
    bool Sync(double limit_seconds = 60);
    // Waits until an output line holds the text (from the line counted `from` on); its index or -1.
    long WaitFor(const std::string &text, double limit_seconds = 30, size_t from = 0);
    // "quit" and the process's end; its exit status, or -1.
    int Quit(double limit_seconds = 60);
    // SIGKILL: a crash of the game server.
    void Kill();

    // The output so far, line by line; lines holding text.
    std::vector<std::string> Lines() const;
    std::vector<std::string> LinesWith(const std::string &text) const;
    std::string Output() const;

    const std::string &Root() const { return m_root; }
    std::string GameDir() const { return m_root + "/cstrike"; }
    const std::string &Error() const { return m_error; }

  private:
    void read_output();
    bool fail(const std::string &text);

    std::string m_root;
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::thread m_reader;
    mutable std::mutex m_lock;
    std::condition_variable m_grew;
    std::vector<std::string> m_lines;
    bool m_closed = false;
    unsigned m_marks = 0;
    std::string m_error;
};

} // namespace fixture
