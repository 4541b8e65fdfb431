#include "storage/network_config.h"

#include <cerrno>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "havlok_platform.h"

#include "havlok_engine.h"
#include "havlok_kvfile.h"
#include "havlok_kvtree.h"
#include "havlok_misc.h"

// The name every line gives the file: the administrator knows it by its place in the game directory.
static const char kFile[] = "cfg/havlok/database.txt";

namespace {

enum Key { DRIVER, HOST, PORT, DATABASE, USER, PASSWORD, TLS, CA, MAID, KEY_COUNT };
const char *const kKeyNames[KEY_COUNT] = {"driver",   "host", "port", "database", "user",
                                          "password", "tls",  "ca",   "maid"};

struct Entry {
    bool given = false;
    std::string value;
};

// Collects the file's values first and reports afterwards, so that every line can be checked
// against the password before it is printed.
class Reader {
  public:
    explicit Reader(CRPG_NetworkConfig &config) : m_config(config) {}

    void Read(const char *game_dir);

  private:
    void read_tree(KVTree *tree);
    void read_section(KVTree *section);
    void check_mysql(const char *game_dir);
    void fail() { m_config.choice = DatabaseChoice::Invalid; }

    // Whether a text taken from the file would show the password, or part of a value holding it.
    bool reveals(const std::string &text) const {
        const std::string &password = m_entries[PASSWORD].value;
        return !password.empty() && text.find(password) != std::string::npos;
    }
    // A value that is not one of those allowed: shown, unless it would show the password.
    void bad_value(Key key, const char *allowed) {
        const std::string &value = m_entries[key].value;
        if (reveals(value))
            CRPG_Utils::ConsoleMsg("%s: \"%s\" is not %s", "Error", kFile, kKeyNames[key], allowed);
        else
            CRPG_Utils::ConsoleMsg("%s: \"%s\" is \"%.64s\", not %s", "Error", kFile, kKeyNames[key],
                                   value.c_str(), allowed);
        fail();
    }

    CRPG_NetworkConfig &m_config;
    Entry m_entries[KEY_COUNT];
    std::vector<std::string> m_unknown_keys[2]; // [0]: inside the section, [1]: beside it
    // After the warnings: what they name is often why the section is not found. Our own texts only
    // (the key names are ours), so nothing of the file's.
    std::vector<std::string> m_structure_errors;
};

bool is_section(KVTree *kv) { return kv->GetString(nullptr, nullptr) == nullptr; }

bool same_word(const std::string &a, const char *b) { return strcasecmp(a.c_str(), b) == 0; }

void Reader::Read(const char *game_dir) {
    const std::string path = std::string(game_dir ? game_dir : ".") + "/" + kFile;

    // No file is the embedded database, as it always was. Anything else at the path that cannot
    // be read is an error: the administrator meant something by it.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        // ENOTDIR: cfg/havlok is no folder, so no file can be there either.
        if (errno == ENOENT || errno == ENOTDIR)
            return;
        CRPG_Utils::ConsoleMsg("%s cannot be reached (%s)", "Error", kFile, strerror(errno));
        return fail();
    }
    if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0) {
        CRPG_Utils::ConsoleMsg("%s is a symbolic link to nothing", "Error", kFile);
        return fail();
    }

    KVTree *tree = nullptr;
    unsigned mode = 0;
    kvfile_result result = LoadKVFile(path.c_str(), "", 0, tree, &mode);
    // It holds the database's password; said even when it cannot be parsed.
    if ((result == KVFILE_LOADED || result == KVFILE_UNPARSABLE) && (mode & 044))
        CRPG_Utils::ConsoleMsg("%s can be read by other users (mode %04o): chmod 600 %s", "Warning", kFile,
                               mode, kFile);
    switch (result) {
    case KVFILE_LOADED:
        break;
    case KVFILE_UNPARSABLE:
        CRPG_Utils::ConsoleMsg("%s could not be parsed: unbalanced braces, a key without a value or a quote "
                               "left open",
                               "Error", kFile);
        return fail();
    case KVFILE_NOT_REGULAR:
        CRPG_Utils::ConsoleMsg("%s is not a regular file and was not read", "Error", kFile);
        return fail();
    case KVFILE_TOO_LARGE:
        CRPG_Utils::ConsoleMsg("%s is larger than 1 MiB and was not read", "Error", kFile);
        return fail();
    case KVFILE_UNREADABLE:
    case KVFILE_TOO_SMALL:
        CRPG_Utils::ConsoleMsg("%s cannot be read", "Error", kFile);
        return fail();
    }
    if (!tree)
        return;
    read_tree(tree);
    tree->deleteThis();

    // A few lines are enough to find a typo; a file of nothing but junk says how much more there was.
    static const size_t kUnknownShown = 16;
    for (unsigned where = 0; where < 2; ++where) {
        const std::vector<std::string> &keys = m_unknown_keys[where];
        for (size_t n = 0; n < keys.size() && n < kUnknownShown; ++n) {
            const std::string &key = keys[n];
            if (reveals(key))
                CRPG_Utils::ConsoleMsg("%s: an unknown key was ignored", "Warning", kFile);
            else
                CRPG_Utils::ConsoleMsg(where == 0 ? "%s: unknown key \"%.64s\" ignored"
                                                  : "%s: \"%.64s\" beside the \"Database\" section ignored",
                                       "Warning", kFile, key.c_str());
        }
        if (keys.size() > kUnknownShown)
            CRPG_Utils::ConsoleMsg("%s: %lu more unknown keys ignored", "Warning", kFile,
                                   (unsigned long)(keys.size() - kUnknownShown));
    }
    for (const std::string &error : m_structure_errors)
        CRPG_Utils::ConsoleMsg("%s%s", "Error", kFile, error.c_str());
    if (!m_structure_errors.empty())
        return fail();

    const Entry &driver = m_entries[DRIVER];
    if (!driver.given) {
        CRPG_Utils::ConsoleMsg("%s: \"driver\" is missing", "Error", kFile);
        return fail();
    }
    if (same_word(driver.value, "sqlite"))
        return;
    if (!same_word(driver.value, "mysql"))
        return bad_value(DRIVER, "\"sqlite\" or \"mysql\"");
    m_config.choice = DatabaseChoice::MySQL;
    check_mysql(game_dir);
}

void Reader::read_tree(KVTree *tree) {
    KVTree *section = nullptr;
    // A file of blanks and comments loads as the empty tree, under the name given for it.
    bool empty = !*tree->GetName() && is_section(tree) && !tree->GetFirstSubKey() && !tree->GetNextKey();
    for (KVTree *kv = empty ? nullptr : tree; kv; kv = kv->GetNextKey()) {
        if (!CRPG_Utils::istrcmp(kv->GetName(), "Database")) {
            m_unknown_keys[1].push_back(kv->GetName());
            continue;
        }
        if (!is_section(kv))
            m_structure_errors.push_back(": \"Database\" must be a section in braces");
        else if (section)
            m_structure_errors.push_back(": the \"Database\" section is given twice");
        else {
            section = kv;
        }
    }
    if (section)
        read_section(section);
    else if (m_structure_errors.empty())
        m_structure_errors.push_back(" holds no \"Database\" section");
}

void Reader::read_section(KVTree *section) {
    for (KVTree *kv = section->GetFirstSubKey(); kv; kv = kv->GetNextKey()) {
        int key = -1;
        for (int k = 0; k < KEY_COUNT; ++k) {
            if (CRPG_Utils::istrcmp(kv->GetName(), kKeyNames[k]))
                key = k;
        }
        if (key < 0) {
            m_unknown_keys[0].push_back(kv->GetName());
            continue;
        }
        Entry &entry = m_entries[key];
        if (is_section(kv)) {
            m_structure_errors.push_back(std::string(": \"") + kKeyNames[key] +
                                         "\" must be a value, not a section");
        } else if (entry.given) {
            // Which of the two was meant cannot be told.
            m_structure_errors.push_back(std::string(": \"") + kKeyNames[key] + "\" is given twice");
        } else {
            entry.given = true;
            entry.value = kv->GetString(nullptr, "");
        }
    }
}

void Reader::check_mysql(const char *game_dir) {
    static const Key required[] = {HOST, DATABASE, USER, PASSWORD};
    for (Key key : required) {
        if (!m_entries[key].given) {
            CRPG_Utils::ConsoleMsg("%s: \"%s\" is missing", "Error", kFile, kKeyNames[key]);
            fail();
        } else if (m_entries[key].value.empty()) {
            CRPG_Utils::ConsoleMsg("%s: \"%s\" is empty", "Error", kFile, kKeyNames[key]);
            fail();
        }
    }
    m_config.host = m_entries[HOST].value;
    m_config.database = m_entries[DATABASE].value;
    m_config.user = m_entries[USER].value;
    m_config.password = m_entries[PASSWORD].value;

    if (m_entries[PORT].given) {
        const std::string &text = m_entries[PORT].value;
        unsigned long port = 0;
        bool digits = !text.empty() && text.size() <= 5;
        for (char c : text) {
            digits = digits && c >= '0' && c <= '9';
            port = port * 10 + (unsigned long)(c - '0');
        }
        if (!digits || port < 1 || port > 65535)
            bad_value(PORT, "a number from 1 to 65535");
        else
            m_config.port = (unsigned)port;
    }

    bool local = CRPG_NetworkConfig::LocalHost(m_config.host);
    m_config.tls = local ? DatabaseTLS::Off : DatabaseTLS::Required;
    if (m_entries[TLS].given) {
        const std::string &tls = m_entries[TLS].value;
        if (same_word(tls, "off"))
            m_config.tls = DatabaseTLS::Off;
        else if (same_word(tls, "required"))
            m_config.tls = DatabaseTLS::Required;
        else
            bad_value(TLS, "\"off\" or \"required\"");
        if (m_config.tls == DatabaseTLS::Off && !local && !m_config.host.empty()) {
            if (reveals(m_config.host))
                CRPG_Utils::ConsoleMsg(
                    "%s: \"tls\" is \"off\" for a remote host: the password and the players' "
                    "data cross the network unencrypted",
                    "Warning", kFile);
            else
                CRPG_Utils::ConsoleMsg(
                    "%s: \"tls\" is \"off\" for the remote host %.64s: the password and the "
                    "players' data cross the network unencrypted",
                    "Warning", kFile, m_config.host.c_str());
        }
    }

    if (m_entries[CA].given) {
        const std::string &ca = m_entries[CA].value;
        if (ca.empty()) {
            CRPG_Utils::ConsoleMsg("%s: \"ca\" is empty: leave it out to use the system's certificates",
                                   "Error", kFile);
            fail();
        } else if (m_config.tls == DatabaseTLS::Off) {
            CRPG_Utils::ConsoleMsg("%s: \"ca\" is not used while \"tls\" is \"off\"", "Warning", kFile);
        } else {
            m_config.ca = ca;
            m_config.ca_path = ca[0] == '/' ? ca : std::string(game_dir ? game_dir : ".") + "/" + ca;
            // Found now rather than at the first connection, which would only say the handshake failed.
            struct stat st;
            if (stat(m_config.ca_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
                access(m_config.ca_path.c_str(), R_OK) != 0) {
                if (reveals(ca))
                    CRPG_Utils::ConsoleMsg("%s: \"ca\" names no readable regular file", "Error", kFile);
                else
                    CRPG_Utils::ConsoleMsg("%s: \"ca\" names %.200s, which is no readable regular file",
                                           "Error", kFile, ca.c_str());
                fail();
            }
        }
    }

    if (m_entries[MAID].given) {
        const std::string &maid = m_entries[MAID].value;
        if (maid == "1")
            m_config.maid = true;
        else if (maid != "0")
            bad_value(MAID, "\"0\" or \"1\"");
    }
}

} // namespace

CRPG_NetworkConfig CRPG_NetworkConfig::Load(const char *game_dir) {
    CRPG_NetworkConfig config;
    Reader(config).Read(game_dir);
    if (config.choice != DatabaseChoice::MySQL) {
        // Nothing of a file that is not used stays in memory, the password least of all.
        CRPG_NetworkConfig plain;
        plain.choice = config.choice;
        return plain;
    }
    return config;
}

CRPG_NetworkConfig CRPG_NetworkConfig::Load() {
    char game_dir[512] = ".";
    if (s_engine)
        s_engine->GetGameDir(game_dir, (int)sizeof game_dir);
    return Load(game_dir);
}

bool CRPG_NetworkConfig::LocalHost(const std::string &host) {
    return host == "127.0.0.1" || strcasecmp(host.c_str(), "localhost") == 0 ||
           (!host.empty() && host[0] == '/');
}

std::string CRPG_NetworkConfig::Describe() const {
    switch (choice) {
    case DatabaseChoice::SQLite:
        return "the embedded SQLite file cfg/havlok/havlok.db";
    case DatabaseChoice::Invalid:
        return std::string("none: ") + kFile +
               " is invalid (see its errors), the players are kept as in an outage";
    case DatabaseChoice::MySQL:
        break;
    }
    // A name chosen the same as the password (or holding it) is masked like the password itself.
    auto shown = [this](const std::string &value) {
        return !password.empty() && value.find(password) != std::string::npos ? std::string("********")
                                                                              : value;
    };
    std::string text = "mysql, host " + shown(host);
    if (host.empty() || host[0] != '/')
        text += ", port " + std::to_string(port);
    text += ", database " + shown(database) + ", user " + shown(user);
    text += password.empty() ? ", no password" : ", password ********";
    if (tls == DatabaseTLS::Off)
        text += ", tls off";
    else
        text += ", tls required (" +
                (ca.empty() ? std::string("the system's certificates") : "ca " + shown(ca)) + ")";
    text += maid ? ", maid 1" : ", maid 0";
    return text;
}
