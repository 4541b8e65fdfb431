/*
 * Turns one line of script text into calls on the server. RunLine looks up the first word in
 * kCommands, splits the rest into arguments, checks their number against the table entry and calls
 * the handler through its member pointer; a word that is not in the table sends the whole line to
 * the server's console. A handler that cannot do its work returns false with the reason in why,
 * which RunLine prints with the line number. Since the count is checked first, handlers index
 * their required arguments without testing the size.
 */
#include "script_commands.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <strings.h>

#include "script_words.h"
#include "server.h"
#include "sql_command.h"
#include "text_escape.h"

namespace {

// A whole word as a decimal int: optional sign, digits, in range.
bool ParseInt(const std::string &word, int &value) {
    if (word.empty())
        return false;
    size_t i = (word[0] == '-' || word[0] == '+') ? 1 : 0;
    // A sign alone has no digits and is no number.
    if (i >= word.size())
        return false;
    // The digits are checked by hand because strtoll would also accept leading blanks and ignore
    // trailing text.
    for (size_t k = i; k < word.size(); ++k) {
        if (word[k] < '0' || word[k] > '9')
            return false;
    }
    errno = 0;
    long long parsed = strtoll(word.c_str(), nullptr, 10);
    // ERANGE catches what does not fit a long long; the comparison catches what fits there but not
    // in an int, such as 3000000000.
    if (errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    value = (int)parsed;
    return true;
}

// Accepts what strtod reads as long as it takes up the whole word, so "1.5" and "1e3" pass and
// "1.5x" does not. "inf" and "nan" are read by strtod too, and isfinite refuses them. Unlike
// ParseInt, this may change value even when it returns false.
bool ParseFloat(const std::string &word, double &value) {
    if (word.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    value = strtod(word.c_str(), &end);
    return end && *end == '\0' && errno != ERANGE && std::isfinite(value);
}

std::string Quoted(const std::string &text) { return "\"" + EscapeText(text) + "\""; }

// Only the first character that is not a space or tab decides, so a '#' further on, as in "spawn
// #2", does not start a comment.
bool IsBlankOrComment(const std::string &line) {
    for (char c : line) {
        if (c == ' ' || c == '\t')
            continue;
        return c == '#';
    }
    return true;
}

// Frames and seconds a single line may ask for; beyond this a typo, not a test.
constexpr long kMaxFrames = 100000000;

} // namespace

// Each entry gives the name, the least and the greatest number of arguments, the usage text, the
// handler and, for sql, the flag that takes the rest of the line unsplit. A maximum of -1 means no
// upper limit. The minimum must cover each argument the handler reads without a size test.
// "footstep" shares the handler of "land".
const ScriptRunner::Command ScriptRunner::kCommands[] = {
    {"map", 1, 1, "map NAME", &ScriptRunner::Map},
    {"endmap", 0, 0, "endmap", &ScriptRunner::EndMap},
    {"frames", 1, 1, "frames N", &ScriptRunner::Frames},
    {"wait", 1, 1, "wait SECONDS", &ScriptRunner::Wait},
    {"realtime", 1, 1, "realtime SECONDS", &ScriptRunner::RealTime},
    {"connect", 1, 2, "connect NAME [STEAMID]", &ScriptRunner::Connect},
    {"bot", 1, 1, "bot NAME", &ScriptRunner::Bot},
    {"disconnect", 1, 1, "disconnect NAME", &ScriptRunner::Disconnect},
    {"team", 2, 2, "team NAME T|CT|SPEC|NONE", &ScriptRunner::Team},
    {"spawn", 1, 1, "spawn NAME", &ScriptRunner::Spawn},
    {"hurt", 5, 5, "hurt ATTACKER VICTIM HEALTH ARMOR WEAPON", &ScriptRunner::Hurt},
    {"kill", 3, 4, "kill ATTACKER VICTIM WEAPON [headshot]", &ScriptRunner::Kill},
    {"jump", 1, 1, "jump NAME", &ScriptRunner::Jump},
    {"land", 1, 1, "land NAME", &ScriptRunner::Land},
    {"footstep", 1, 1, "footstep NAME", &ScriptRunner::Land},
    {"pickup", 2, 2, "pickup NAME ITEM", &ScriptRunner::Pickup},
    {"detonate", 2, 2, "detonate NAME hegrenade|flashbang|smokegrenade", &ScriptRunner::Detonate},
    {"round_start", 0, 0, "round_start", &ScriptRunner::RoundStart},
    {"round_end", 2, 2, "round_end WINNER REASON", &ScriptRunner::RoundEnd},
    {"say", 2, -1, "say NAME TEXT...", &ScriptRunner::Say},
    {"cmd", 2, -1, "cmd NAME COMMAND [ARG...]", &ScriptRunner::Cmd},
    {"menuselect", 2, 2, "menuselect NAME KEY", &ScriptRunner::MenuSelect},
    {"setpos", 4, 4, "setpos NAME X Y Z", &ScriptRunner::SetPos},
    {"setvel", 4, 4, "setvel NAME X Y Z", &ScriptRunner::SetVel},
    {"sethealth", 2, 2, "sethealth NAME N", &ScriptRunner::SetHealth},
    {"setarmor", 2, 2, "setarmor NAME N", &ScriptRunner::SetArmor},
    {"event", 1, -1, "event NAME [KEY=VALUE]...", &ScriptRunner::Event},
    {"show", 1, 1, "show NAME", &ScriptRunner::Show},
    {"players", 0, 0, "players", &ScriptRunner::Players},
    {"plugins", 0, 0, "plugins", &ScriptRunner::Plugins},
    {"unload", 0, 0, "unload", &ScriptRunner::Unload},
    {"load", 0, 0, "load", &ScriptRunner::Load},
    {"pause", 0, 0, "pause", &ScriptRunner::Pause},
    {"unpause", 0, 0, "unpause", &ScriptRunner::Unpause},
    {"quit", 0, 0, "quit", &ScriptRunner::Quit},
    {"sql", 1, 1, "sql STATEMENT", &ScriptRunner::Sql, true},
};

ScriptRunner::ScriptRunner(Server &server, bool echo) : m_server(server), m_echo(echo) {}

// Returns true for a line that ran or had nothing to run, false for one that was reported as an
// error. The caller supplies the number, which serves only for that report.
bool ScriptRunner::RunLine(int number, const std::string &raw) {
    std::string line = raw;
    // main opens scripts in binary mode, so a file with CRLF line ends leaves a '\r' on each line;
    // it would otherwise become part of the last word.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // Tested before the echo, so blank lines and comments leave no trace in the transcript.
    if (IsBlankOrComment(line))
        return true;
    Transcript &out = m_server.transcript();
    if (m_echo)
        out.Line("> " + line);

    // The line is known to hold something other than blanks, so start is a real position. end is
    // npos when the first word is the whole line.
    size_t start = line.find_first_not_of(" \t");
    size_t end = line.find_first_of(" \t", start);
    std::string first = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const Command *command = nullptr;
    for (const Command &c : kCommands) {
        // The match is exact, case included: "Map" is not "map" and goes to the console.
        if (first == c.name)
            command = &c;
    }

    std::string why;
    bool ok = true;
    if (!command) {
        // The console gets the line as typed, without script splitting. It hands back the commands
        // it did not know, and the first one names the error.
        std::vector<std::string> unknown = m_server.console().Execute(line);
        if (!unknown.empty()) {
            why = "unknown command " + Quoted(unknown[0]);
            ok = false;
        }
    } else {
        Args args;
        // Keeps the text exactly as written, quotes and inner spaces included: sql SELECT 'a  b'
        // gives the single argument SELECT 'a  b'. With nothing after the command the list stays
        // empty and the minimum of 1 below refuses the line.
        if (command->rest_of_line) {
            size_t rest = end == std::string::npos ? end : line.find_first_not_of(" \t", end);
            if (rest != std::string::npos)
                args.push_back(line.substr(rest));
        } else {
            std::vector<std::string> words;
            ok = SplitScriptWords(line, words, why);
            // The first word is the command itself; handlers get only what follows it, so args[0]
            // is the first argument.
            if (ok)
                args.assign(words.begin() + 1, words.end());
        }
        // An earlier failure to split keeps its own reason, as both branches here ask for ok.
        if (ok && ((int)args.size() < command->min_args ||
                   (command->max_args >= 0 && (int)args.size() > command->max_args))) {
            why = std::string("usage: ") + command->usage;
            ok = false;
        } else if (ok) {
            ok = (this->*command->run)(args, why);
        }
    }
    // Runs console text that the command caused to be queued, even after a failure, so that it
    // does not spill into the next line and any error comes after its output.
    m_server.console().Drain();
    if (!ok)
        out.Line("[error] line " + std::to_string(number) + ": " + why);
    // Flushed per line, so that someone at a terminal or reading through a pipe sees the result
    // before the next line is read.
    out.Flush();
    return ok;
}

// Resolves a player reference: "#3" is the client in slot 3, "@7" the one with user id 7, anything
// else a name. "#abc" is not a number and so counts as a name. A numeric reference that finds
// nobody is not tried again as a name.
Client *ScriptRunner::FindPlayer(const std::string &ref, std::string &why) {
    ClientTable &clients = m_server.clients();
    Client *client = nullptr;
    int number = 0;
    if (ref.size() > 1 && ref[0] == '#' && ParseInt(ref.substr(1), number))
        client = clients.BySlot(number);
    else if (ref.size() > 1 && ref[0] == '@' && ParseInt(ref.substr(1), number))
        client = clients.ByUserId(number);
    else if (!(client = clients.ByName(ref)))
        client = clients.ByName(ClientTable::CutName(ref)); // the name as given at connect
    if (!client)
        why = "unknown player " + Quoted(ref);
    return client;
}

// A null attacker with a true result stands for the world; a null with false means the reference
// was wrong. A player who is named "world" can be given as attacker only by slot or user id.
bool ScriptRunner::FindAttacker(const std::string &ref, Client *&attacker, std::string &why) {
    attacker = nullptr;
    if (ref == "world")
        return true;
    attacker = FindPlayer(ref, why);
    return attacker != nullptr;
}

// To be called before any use of game(), which may be null. Most handlers look up the player
// first, so a wrong name is reported ahead of a game library without the interface.
bool ScriptRunner::NeedGame(std::string &why) {
    if (m_server.game())
        return true;
    why = "the game library offers no " SIMGAME_INTERFACE_VERSION;
    return false;
}

bool ScriptRunner::Map(const Args &args, std::string &why) {
    // The count check in RunLine lets an empty word through, so handlers that need real text test
    // for it themselves.
    if (args[0].empty()) {
        why = "usage: map NAME";
        return false;
    }
    m_server.StartMap(args[0]);
    return true;
}

bool ScriptRunner::EndMap(const Args &, std::string &) {
    m_server.EndMap();
    return true;
}

bool ScriptRunner::Frames(const Args &args, std::string &why) {
    int count = 0;
    // 0 is allowed and asks for no frames. The upper bound also keeps a mistyped number from tying
    // up the server.
    if (!ParseInt(args[0], count) || count < 0 || count > kMaxFrames) {
        why = "frames: " + Quoted(args[0]) + " is not a frame count from 0 to " + std::to_string(kMaxFrames);
        return false;
    }
    m_server.RunFrames(count);
    return true;
}

// Shared by wait and realtime, whose name goes into the error text. The limit applies to the
// resulting frames, not to the seconds, and frames is set only on success.
bool ScriptRunner::SecondsAsFrames(const char *command, const std::string &word, long &frames,
                                   std::string &why) {
    double seconds = 0;
    // The order matters: FramesFor is asked only once the word is known to be a finite number that
    // is not negative.
    if (!ParseFloat(word, seconds) || seconds < 0 || m_server.FramesFor(seconds) > kMaxFrames) {
        why = std::string(command) + ": " + Quoted(word) + " is not a number of seconds from 0 to " +
              std::to_string(kMaxFrames) + " frames' worth";
        return false;
    }
    frames = m_server.FramesFor(seconds);
    return true;
}

bool ScriptRunner::Wait(const Args &args, std::string &why) {
    long frames = 0;
    if (!SecondsAsFrames("wait", args[0], frames, why))
        return false;
    m_server.RunFrames(frames);
    return true;
}

bool ScriptRunner::RealTime(const Args &args, std::string &why) {
    long frames = 0;
    if (!SecondsAsFrames("realtime", args[0], frames, why))
        return false;
    // Differs from wait only here: the same number of frames, but run in real time.
    m_server.RunFramesInRealTime(frames);
    return true;
}

// The common part of connect and bot. Checks for a running map and a name before the server is
// asked to add anyone.
bool ScriptRunner::Join(const std::string &name, const std::string &steamid, bool fake, std::string &why) {
    if (!m_server.MapRunning()) {
        why = "no map is running: players join a map";
        return false;
    }
    if (name.empty()) {
        why = "a player needs a name";
        return false;
    }
    bool refused = false;
    // Connect can fail in two ways. With refused set, the player was turned away, which is a valid
    // outcome of the script line and no error; without it, there was no slot left.
    if (!m_server.Connect(name, steamid, fake, refused) && !refused) {
        why = "the server is full (" + std::to_string(m_server.clients().MaxClients()) + " slots)";
        return false;
    }
    return true;
}

bool ScriptRunner::Connect(const Args &args, std::string &why) {
    // A missing SteamID is passed on as empty text, so one written out as empty is refused here;
    // otherwise the two could not be told apart.
    if (args.size() > 1 && args[1].empty()) {
        why = "an empty SteamID";
        return false;
    }
    return Join(args[0], args.size() > 1 ? args[1] : "", false, why);
}

bool ScriptRunner::Bot(const Args &args, std::string &why) { return Join(args[0], "", true, why); }

bool ScriptRunner::Disconnect(const Args &args, std::string &why) {
    Client *client = FindPlayer(args[0], why);
    if (!client)
        return false;
    m_server.Disconnect(client->slot);
    return true;
}

bool ScriptRunner::Team(const Args &args, std::string &why) {
    Client *client = FindPlayer(args[0], why);
    if (!client || !NeedGame(why))
        return false;
    static const struct {
        const char *name;
        int team;
    } teams[] = {{"T", SIMTEAM_T}, {"CT", SIMTEAM_CT}, {"SPEC", SIMTEAM_SPECTATOR}, {"NONE", SIMTEAM_NONE}};
    for (const auto &team : teams) {
        // Case is ignored, so "ct" and "CT" pick the same team.
        if (strcasecmp(args[1].c_str(), team.name) == 0) {
            m_server.game()->ChangeTeam(m_server.EdictOf(*client), team.team);
            return true;
        }
    }
    why = "team: " + Quoted(args[1]) + " is not T, CT, SPEC or NONE";
    return false;
}

bool ScriptRunner::Spawn(const Args &args, std::string &why) {
    Client *client = FindPlayer(args[0], why);
    if (!client || !NeedGame(why))
        return false;
    m_server.game()->Spawn(m_server.EdictOf(*client));
    return true;
}

bool ScriptRunner::Hurt(const Args &args, std::string &why) {
    Client *attacker = nullptr;
    if (!FindAttacker(args[0], attacker, why))
        return false;
    Client *victim = FindPlayer(args[1], why);
    if (!victim || !NeedGame(why))
        return false;
    int health = 0, armor = 0;
    // One message covers all four failures: either word not being a whole number, or either amount
    // being below 0.
    if (!ParseInt(args[2], health) || health < 0 || !ParseInt(args[3], armor) || armor < 0) {
        why = "hurt: HEALTH and ARMOR are amounts of 0 or more";
        return false;
    }
    // The game gets a null edict when the attacker is the world; the victim is always a player.
    m_server.game()->Hurt(attacker ? m_server.EdictOf(*attacker) : nullptr, m_server.EdictOf(*victim), health,
                          armor, args[4].c_str());
    return true;
}

bool ScriptRunner::Kill(const Args &args, std::string &why) {
    Client *attacker = nullptr;
    if (!FindAttacker(args[0], attacker, why))
        return false;
    Client *victim = FindPlayer(args[1], why);
    if (!victim || !NeedGame(why))
        return false;
    // The call below treats the mere presence of a fourth word as a headshot, so any other word
    // has to be refused before it.
    if (args.size() > 3 && args[3] != "headshot") {
        why = "kill: the fourth word can only be \"headshot\"";
        return false;
    }
    m_server.game()->Kill(attacker ? m_server.EdictOf(*attacker) : nullptr, m_server.EdictOf(*victim),
                          args[2].c_str(), args.size() > 3);
    return true;
}

bool ScriptRunner::Jump(const Args &args, std::string &why) {
    Client *client = FindPlayer(args[0], why);
    if (!client || !NeedGame(why))
        return false;
    m_server.game()->Jump(m_server.EdictOf(*client));
    return true;
}

bool ScriptRunner::Land(const Args &args, std::string &why) {
    Client *client = FindPlayer(args[0], why);
    if (!client || !NeedGame(why))
        return false;
    m_server.game()->Land(m_server.EdictOf(*client));
    return true;
}

bool ScriptRunner::Pickup(const Args &args, std::string &why) {
    Client *client = FindPlayer(args[0], why);
    if (!client || !NeedGame(why))
        return false;
    if (args[1].empty()) {
        why = "pickup: an empty item name";
        return false;
    }
    m_server.game()->Pickup(m_server.EdictOf(*client), args[1].c_str());
    return true;
}

bool ScriptRunner::Detonate(const Args &args, std::string &why) {
    Client *client = FindPlayer(args[0], why);
    if (!client || !NeedGame(why))
        return false;
    // The accepted names are checked here for a clear message; the game can still turn one down,
    // which the next test reports separately.
    if (args[1] != "hegrenade" && args[1] != "flashbang" && args[1] != "smokegrenade") {
        why = "detonate: " + Quoted(args[1]) + " is not hegrenade, flashbang or smokegrenade";
        return false;
    }
    if (!m_server.game()->Detonate(m_server.EdictOf(*client), args[1].c_str())) {
        why = "detonate: the game does not know " + Quoted(args[1]);
        return false;
    }
    return true;
}

bool ScriptRunner::RoundStart(const Args &, std::string &why) {
    if (!NeedGame(why))
        return false;
    m_server.game()->RoundStart();
    return true;
}

bool ScriptRunner::RoundEnd(const Args &args, std::string &why) {
    int winner = 0, reason = 0;
    if (!NeedGame(why))
        return false;
    // Only the form is checked: any two ints go to the game, negative ones included.
    if (!ParseInt(args[0], winner) || !ParseInt(args[1], reason)) {
        why = "round_end: WINNER and REASON are numbers";
        return false;
    }
    m_server.game()->RoundEnd(winner, reason);
    return true;
}

// Needs no game interface, because the chat line is delivered purely as a player_say event.
bool ScriptRunner::Say(const Args &args, std::string &why) {
    Client *client = FindPlayer(args[0], why);
    if (!client)
        return false;
    std::string text;
    // Joins the words with one space each, whatever stood between them in the script: the words
    // "hello" and "there" become "hello there".
    for (size_t i = 1; i < args.size(); ++i)
        text += (i > 1 ? " " : "") + args[i];
    EventField userid;
    userid.key = "userid";
    // The user id goes in as a number and the text as text, even when the player says something
    // like "42".
    userid.is_int = true;
    userid.int_value = client->userid;
    EventField said;
    said.key = "text";
    said.text = text;
    m_server.FireEvent("player_say", {userid, said});
    return true;
}

bool ScriptRunner::Cmd(const Args &args, std::string &why) {
    Client *client = FindPlayer(args[0], why);
    if (!client)
        return false;
    if (args[1].empty()) {
        why = "cmd: an empty command";
        return false;
    }
    // Drops the player reference, so the command's own name comes first in the list the server
    // receives.
    m_server.ClientCommand(*client, Args(args.begin() + 1, args.end()));
    return true;
}

bool ScriptRunner::MenuSelect(const Args &args, std::string &why) {
    Client *client = FindPlayer(args[0], why);
    if (!client)
        return false;
    // The key is not checked here; it travels as the argument of an ordinary client command.
    m_server.ClientCommand(*client, {"menuselect", args[1]});
    return true;
}

// Serves setpos and setvel, which differ only in the flag.
bool ScriptRunner::SetVector(const Args &args, bool velocity, std::string &why) {
    Client *client = FindPlayer(args[0], why);
    if (!client || !NeedGame(why))
        return false;
    double v[3];
    for (int i = 0; i < 3; ++i) {
        // Offset by one because args[0] is the player. All three numbers are read before the game
        // is called, so a bad Z leaves the player where it was.
        if (!ParseFloat(args[(size_t)i + 1], v[i])) {
            why = Quoted(args[(size_t)i + 1]) + " is not a number";
            return false;
        }
    }
    Vector vector((float)v[0], (float)v[1], (float)v[2]);
    if (velocity)
        m_server.game()->SetVelocity(m_server.EdictOf(*client), vector);
    else
        m_server.game()->SetOrigin(m_server.EdictOf(*client), vector);
    return true;
}

bool ScriptRunner::SetPos(const Args &args, std::string &why) { return SetVector(args, false, why); }

bool ScriptRunner::SetVel(const Args &args, std::string &why) { return SetVector(args, true, why); }

// Serves sethealth and setarmor. The value has no range check here, so 0 and negative numbers
// reach the game as written.
bool ScriptRunner::SetValue(const Args &args, bool armor, std::string &why) {
    Client *client = FindPlayer(args[0], why);
    if (!client || !NeedGame(why))
        return false;
    int value = 0;
    if (!ParseInt(args[1], value)) {
        why = Quoted(args[1]) + " is not a whole number";
        return false;
    }
    if (armor)
        m_server.game()->SetArmor(m_server.EdictOf(*client), value);
    else
        m_server.game()->SetHealth(m_server.EdictOf(*client), value);
    return true;
}

bool ScriptRunner::SetHealth(const Args &args, std::string &why) { return SetValue(args, false, why); }

bool ScriptRunner::SetArmor(const Args &args, std::string &why) { return SetValue(args, true, why); }

// Builds the fields from KEY=VALUE words and fires the event once all of them have been read, so a
// mistake in the last one means that nothing is fired.
bool ScriptRunner::Event(const Args &args, std::string &why) {
    if (args[0].empty()) {
        why = "event: an empty event name";
        return false;
    }
    std::vector<EventField> fields;
    for (size_t i = 1; i < args.size(); ++i) {
        // Splits at the first equals sign: "text=a=b" has the key "text" and the value "a=b". An
        // equals sign in front leaves no key and is refused.
        size_t eq = args[i].find('=');
        if (eq == std::string::npos || eq == 0) {
            why = "event: " + Quoted(args[i]) + " is not KEY=VALUE";
            return false;
        }
        EventField field;
        field.key = args[i].substr(0, eq);
        std::string value = args[i].substr(eq + 1);
        // "@Bob" stands for Bob's user id. What follows the sign is a full player reference, so
        // "@#2" gives the user id of the client in slot 2. A lone "@" is too short and stays plain
        // text.
        if (value.size() > 1 && value[0] == '@') {
            Client *client = FindPlayer(value.substr(1), why);
            if (!client)
                return false;
            field.is_int = true;
            field.int_value = client->userid;
        } else if (ParseInt(value, field.int_value)) {
            field.is_int = true;
        } else {
            field.text = value;
        }
        fields.push_back(field);
    }
    m_server.FireEvent(args[0], fields);
    return true;
}

bool ScriptRunner::Show(const Args &args, std::string &why) {
    Client *client = FindPlayer(args[0], why);
    if (!client || !NeedGame(why))
        return false;
    // Starts out empty, so the line is still well formed if the game writes nothing.
    char state[4096] = "";
    m_server.game()->DescribeState(m_server.EdictOf(*client), state, (int)sizeof state);
    // Makes sure the text ends within the buffer even if the game filled it to the last byte.
    state[sizeof state - 1] = '\0';
    m_server.transcript().Line("[state " + EscapeText(client->name) + "] " + state);
    return true;
}

// Works without the game interface too; each player is then shown with no team.
bool ScriptRunner::Players(const Args &, std::string &) {
    for (Client *client : m_server.clients().Connected()) {
        int team = m_server.game() ? m_server.game()->GetTeam(m_server.EdictOf(*client)) : SIMTEAM_NONE;
        m_server.transcript().Line(
            "[player] slot=" + std::to_string(client->slot) + " userid=" + std::to_string(client->userid) +
            " name=" + EscapeText(client->name) + " steamid=" + EscapeText(client->steamid) +
            " bot=" + (client->fake ? "1" : "0") + " team=" + SimTeamText(team));
    }
    return true;
}

bool ScriptRunner::Plugins(const Args &, std::string &) {
    for (const std::unique_ptr<PluginHost> &plugin : m_server.plugins()) {
        // Plug-ins that are not loaded are passed over. Unlike unload and pause, this command
        // succeeds even when it has nothing to print.
        if (!plugin->Loaded())
            continue;
        PluginIdentity id = plugin->Identity();
        m_server.transcript().Line("[plugin] name=" + EscapeText(id.name) +
                                   " version=" + EscapeText(id.version) + " author=" + EscapeText(id.author) +
                                   " url=" + EscapeText(id.url) +
                                   " description=" + EscapeText(id.description));
    }
    return true;
}

// Every loaded plug-in, the last loaded first, as the host unloads them at a shutdown. What one
// queued on the console runs before the next one goes, as it would between two host commands.
bool ScriptRunner::Unload(const Args &, std::string &why) {
    const auto &plugins = m_server.plugins();
    bool any = false;
    // Reverse iterators give the last-first order without changing the list; the entries stay in
    // it, which is how load can find them again.
    for (auto plugin = plugins.rbegin(); plugin != plugins.rend(); ++plugin) {
        if ((*plugin)->Loaded()) {
            any = true;
            (*plugin)->Unload(false);
            m_server.console().Drain();
        }
    }
    if (!any)
        why = "unload: no plug-in is loaded";
    return any;
}

// Every loaded plug-in, in load order, with the host's lines for "meta pause" and "meta unpause".
static bool SetPaused(Server &server, bool paused, std::string &why) {
    bool any = false;
    for (const std::unique_ptr<PluginHost> &plugin : server.plugins()) {
        if (!plugin->Loaded())
            continue;
        any = true;
        std::string error;
        // The host's answer is only printed. A plug-in that will not pause does not make the
        // script line fail, nor does it keep the others from their turn.
        if (paused ? plugin->Pause(error) : plugin->Unpause(error))
            Msg("Plugin %d has been %s.\n", plugin->Id(), paused ? "paused" : "unpaused");
        else
            Msg("%s failed: %s\n", paused ? "Pause" : "Unpause", error.c_str());
        // Inside the loop, so what this plug-in queued runs before the next one is paused or
        // unpaused.
        server.console().Drain();
    }
    if (!any)
        why = std::string(paused ? "pause" : "unpause") + ": no plug-in is loaded";
    return any;
}

bool ScriptRunner::Pause(const Args &, std::string &why) {
    return SetPaused(m_server, true, why);
}

bool ScriptRunner::Unpause(const Args &, std::string &why) {
    return SetPaused(m_server, false, why);
}

// Every plug-in that is not loaded, in load order, each one's console text run before the next.
bool ScriptRunner::Load(const Args &, std::string &why) {
    const auto &plugins = m_server.plugins();
    bool any = false;
    for (const std::unique_ptr<PluginHost> &plugin : plugins) {
        if (plugin->Loaded())
            continue;
        // Set before the attempt, so it records that there was something to load, not that loading
        // worked.
        any = true;
        // A plug-in that fails to load says so on the console; the line itself has run.
        plugin->Load(m_server.MapRunning());
        m_server.console().Drain();
    }
    // Tells apart a server without plug-ins from one where all are loaded already. In both cases
    // any is false and the line counts as failed.
    if (plugins.empty())
        why = "load: the server has no plug-in";
    else if (!any)
        why = plugins.size() == 1 ? "load: the plug-in is already loaded"
                                  : "load: every plug-in is already loaded";
    return any;
}

bool ScriptRunner::Quit(const Args &, std::string &) {
    // Only sets a flag. RunLine still finishes this line, and main's loop sees the flag before it
    // reads another one and then shuts the server down.
    m_quit = true;
    return true;
}

// A statement that fails is the command's output, not a fault of the script line.
bool ScriptRunner::Sql(const Args &args, std::string &) {
    // The database path is built from the game directory, and each line of the result, an error
    // text included, goes to the transcript as it is.
    for (const std::string &line : RunSqlStatement(m_server.GameDir() + "/cfg/havlok/havlok.db", args[0]))
        m_server.transcript().Line(line);
    return true;
}
