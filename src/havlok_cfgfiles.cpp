// Large-file interfaces in the 32-bit build too, as for reading. Must come before any system header.
#define _FILE_OFFSET_BITS 64

#include "havlok_cfgfiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "havlok_platform.h"

#include "havlok_console.h"
#include "havlok_engine.h"
#include "havlok_fvars.h"
#include "havlok_misc.h"
#include "strtools.h"

// Both lines start with //, so the console skips them when it executes the file. The setting lines
// are appended straight after them.
static const char kSettingsHeader[] =
    "// HAVLOK settings, each at its default. Have the server run this file (exec havlok.cfg in\n"
    "// server.cfg) and change the values you want; a setting left out keeps its default.\n";

// Walks the linked list of settings and writes one console line each: a setting x with default 5
// becomes x "5" // and its description. It takes defval, so a value changed at run time does not
// get into the file. On false the text still contains the bad lines and must be thrown away;
// unwritable then names every offending setting, separated by spaces.
bool CRPG_ConfigFiles::SettingsText(std::string &text, std::string &unwritable) {
    text = kSettingsHeader;
    unwritable.clear();
    for (const CRPG_Setting *setting = CRPG_Setting::ll_first; setting; setting = setting->ll_next) {
        // The console ends a quoted value at the next double quote and a comment at the line's end.
        if (strchr(setting->defval, '"') || strpbrk(setting->desc, "\r\n"))
            unwritable += std::string(unwritable.empty() ? "" : " ") + setting->name;
        text += std::string(setting->name) + " \"" + setting->defval + "\" // " + setting->desc + "\n";
    }
    return unwritable.empty();
}

// ---- filevars.txt -------------------------------------------------------------------------------

static const char kFileVarsHeader[] =
    "// HAVLOK file variables: values that depend on the exact build of the game or on your site.\n"
    "// Read once, when the plug-in loads. HAVLOK wrote this file because there was none, and never\n"
    "// writes it again; unpacking a later release leaves it alone.\n"
    "// Everything after // on a line is a comment. Each value commented out below is the built-in\n"
    "// default and is not read, so a later release's own default applies to it: to change one,\n"
    "// remove the // in front of its line and edit the value. Section and key names are not\n"
    "// case-sensitive.\n";

// What each known section is for, in the order they are written; a section of none of these
// follows them, uncommented.
static const struct {
    const char *name;
    // May span several lines split by \n. Note() puts the indent and the // before each of them,
    // so the strings here carry neither.
    const char *note;
} kSections[] = {
    {"offsets", "Code offsets in the game library, kept for other builds of the game; this build does not\n"
                "read them."},
    {"extern_props",
     "Networked entity properties, each \"ServerClass/member\". Change one only when a game update\n"
     "renames the class or the member."},
    {"urls", "Where the help pages are hosted: shown to players when they join and opened by the help\n"
             "menu. Set it to the address of your own copy of the pages (see INSTALL), ending in /."},
};

// The one value an administrator has to set; every other one is best left to the release.
static bool is_active(const CRPG_FileVar *var) { return var == &URL_HelpSite; }

// A KeyValues string with escapes on; false for a byte that no escape can carry on one line.
static bool quote(const char *raw, std::string &out) {
    // On a false return, out is left without its closing quote and must not be used as a finished
    // string.
    out = "\"";
    for (const char *c = raw; *c; ++c) {
        switch (*c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 text,
            // would otherwise be negative and be refused as control characters.
            if ((unsigned char)*c < 0x20 || *c == 0x7f)
                return false;
            out += *c;
        }
    }
    out += '"';
    return true;
}

namespace {

struct Entry {
    const CRPG_FileVar *var;
    // Section names from the outermost inwards, so the size is the depth at which the variable
    // sits.
    std::vector<std::string> sections;
};

// Copies the variable list into entries split by section, then writes the section tree
// recursively. It only appends to the two strings it refers to, so the caller must set their
// starting contents first and keep them alive while the writer is in use.
class FileVarsWriter {
  public:
    FileVarsWriter(std::string &text, std::string &unwritable) : m_text(text), m_unwritable(unwritable) {
        for (const CRPG_FileVar *var = CRPG_FileVar::ll_first; var; var = var->ll_next) {
            Entry entry{var, {}};
            // path holds null-terminated names back to back, and path_len bounds the run. With
            // "a\0b\0" and a length of 4, name stands at offsets 0 and 2 and stops at 4, giving
            // the sections a and b.
            for (const char *name = var->path; name < var->path + var->path_len; name += strlen(name) + 1)
                entry.sections.push_back(name);
            m_entries.push_back(entry);
        }
    }

    void Write() {
        std::vector<std::string> top;
        for (const auto &known : kSections)
            top.push_back(known.name);
        // The empty prefix matches every entry, so this yields all top sections. Those already in
        // the list keep their place, and the others go to the end.
        for (const std::string &name : ChildSections({}))
            AddOnce(top, name);
        for (const std::string &name : top) {
            // A known section that holds no variable is left out; without this test it would
            // appear as a block with only its note in it.
            if (Holds({name}))
                Section({name});
        }
    }

  private:
    static bool Same(const std::string &a, const std::string &b) {
        // A nonzero result counts as equal here, the reverse of how strcmp is read.
        return CRPG_Utils::istrcmp(a.c_str(), b.c_str());
    }

    static void AddOnce(std::vector<std::string> &names, const std::string &name) {
        // The first spelling added is the one that stays, and order is preserved; a later name
        // that compares equal is dropped.
        for (const std::string &have : names) {
            if (Same(have, name))
                return;
        }
        names.push_back(name);
    }

    // True also for an entry lying exactly at prefix, not just for deeper ones. Callers that need
    // one or the other compare the sizes themselves.
    static bool Within(const Entry &entry, const std::vector<std::string> &prefix) {
        if (entry.sections.size() < prefix.size())
            return false;
        for (size_t i = 0; i < prefix.size(); ++i) {
            if (!Same(entry.sections[i], prefix[i]))
                return false;
        }
        return true;
    }

    bool Holds(const std::vector<std::string> &prefix) const {
        for (const Entry &entry : m_entries) {
            if (Within(entry, prefix))
                return true;
        }
        return false;
    }

    // The sections directly inside prefix, in the order of their first variable.
    std::vector<std::string> ChildSections(const std::vector<std::string> &prefix) const {
        std::vector<std::string> names;
        for (const Entry &entry : m_entries) {
            // The size test keeps the index valid: an entry lying directly in prefix has no name
            // at that position.
            if (Within(entry, prefix) && entry.sections.size() > prefix.size())
                AddOnce(names, entry.sections[prefix.size()]);
        }
        return names;
    }

    // One section with its keys, then the sections inside it. The whole path stays in one block:
    // the reader takes only the first section of a name.
    void Section(const std::vector<std::string> &path) {
        // path must not be empty, or the subtraction would wrap round. A top section gets no
        // indent, one inside it gets one tab.
        const std::string indent(path.size() - 1, '\t');
        std::string name;
        // A failure is recorded and writing goes on, so that one run collects every name that
        // cannot be written.
        if (!quote(path.back().c_str(), name))
            Unwritable(path.back());
        m_text += (path.size() == 1 ? "\n" : "") + indent + name + "\n" + indent + "{\n";
        if (path.size() == 1)
            Note(path[0], indent + "\t");

        // The lines are gathered before any is written, because the column of the values depends
        // on the longest key in the section.
        std::vector<std::pair<std::string, std::string>> lines; // prefix and key, value
        size_t width = 0;
        for (const Entry &entry : m_entries) {
            // Variables of deeper sections are skipped here; the recursion below writes them in
            // their own blocks.
            if (!Within(entry, path) || entry.sections.size() != path.size())
                continue;
            std::string key, value;
            if (!quote(entry.var->key, key) || !quote(entry.var->value_text, value))
                Unwritable(entry.var->name);
            // The comment mark is part of the measured key, so the values line up whether or not a
            // line is active.
            key = indent + "\t" + (is_active(entry.var) ? "" : "// ") + key;
            width = key.size() > width ? key.size() : width;
            lines.emplace_back(key, value);
        }
        for (const auto &line : lines)
            m_text += line.first + std::string(width + 2 - line.first.size(), ' ') + line.second + "\n";

        for (const std::string &child : ChildSections(path)) {
            std::vector<std::string> inner = path;
            inner.push_back(child);
            Section(inner);
        }
        // Closed only after the inner sections are written, which is what nests them in this
        // block.
        m_text += indent + "}\n";
    }

    void Unwritable(const std::string &name) { m_unwritable += (m_unwritable.empty() ? "" : " ") + name; }

    void Note(const std::string &section, const std::string &indent) {
        for (const auto &known : kSections) {
            if (!Same(known.name, section))
                continue;
            for (const char *line = known.note; *line;) {
                const char *end = strchr(line, '\n');
                size_t len = end ? (size_t)(end - line) : strlen(line);
                m_text += indent + "// " + std::string(line, len) + "\n";
                // Steps over the newline when there was one, otherwise onto the terminating null,
                // which ends the loop. For "ab\ncd" the steps are 3 and then 2.
                line += len + (end ? 1 : 0);
            }
        }
    }

    std::string &m_text;
    std::string &m_unwritable;
    std::vector<Entry> m_entries;
};

} // namespace

bool CRPG_ConfigFiles::FileVarsText(std::string &text, std::string &unwritable) {
    text = kFileVarsHeader;
    unwritable.clear();
    FileVarsWriter(text, unwritable).Write();
    return unwritable.empty();
}

// ---- writing ------------------------------------------------------------------------------------

// Removes the file this call created, and nothing that has taken its place since.
static void remove_created(const char *path, const struct stat &created) {
    struct stat now;
    // lstat looks at the path itself, so a link put there since is compared as a link and not as
    // its target. Device and inode together identify the file; if they cannot be read, nothing is
    // removed.
    if (lstat(path, &now) == 0 && now.st_dev == created.st_dev && now.st_ino == created.st_ino)
        unlink(path);
}

// Returns WRITTEN only once all bytes are written and the close has succeeded. After a failed
// write or close the partial file is removed, since a later start would otherwise find it and take
// it as present. error is meant for FAILED; it also holds EEXIST when something was already at the
// path.
CRPG_ConfigFiles::write_result CRPG_ConfigFiles::CreateNew(const char *path, const std::string &text,
                                                           int &error) {
    error = 0;
    // O_EXCL fails on anything at the path, a link too, dangling or not: nothing is followed or
    // replaced, even if it appeared since the caller looked.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errno;
        if (error != EEXIST)
            return FAILED;
        struct stat link, target;
        // lstat sees the link and stat follows it, so a link whose target cannot be reached is
        // told apart from one leading to an existing file, which counts as present.
        if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode) && stat(path, &target) != 0)
            return DANGLING_LINK;
        return PRESENT;
    }
    struct stat created;
    // Taken from the open descriptor, so it describes the file created here even if the path has
    // been given to another meanwhile.
    if (fstat(fd, &created) != 0) {
        error = errno;
        close(fd);
        // Without its identity the file cannot be told from one put there since: it stays.
        return FAILED;
    }
    // write may accept only part of the data: if 4 of 10 bytes go out, the next round offers the
    // remaining 6 from offset 4.
    for (size_t done = 0; done < text.size();) {
        ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            // errno is read before close, which could overwrite it. A return of 0 sets no errno,
            // so EIO stands in; treating it as a failure also keeps the loop from running forever.
            error = wrote < 0 ? errno : EIO;
            close(fd);
            remove_created(path, created);
            return FAILED;
        }
        done += (size_t)wrote;
    }
    // A file system may report a failed write only here.
    if (close(fd) != 0) {
        error = errno;
        remove_created(path, created);
        return FAILED;
    }
    return WRITTEN;
}

// The result said on the console; true when the file was written.
static bool report(CRPG_ConfigFiles::write_result result, const char *path, int error) {
    switch (result) {
    case CRPG_ConfigFiles::WRITTEN:
        return true;
    case CRPG_ConfigFiles::PRESENT:
        // Silent, because an existing file is the normal case on every start after the first.
        break;
    case CRPG_ConfigFiles::DANGLING_LINK:
        CRPG_Utils::ConsoleMsg("\"%s\" is a symbolic link to nothing: nothing was written through it",
                               "Warning", path);
        break;
    case CRPG_ConfigFiles::FAILED:
        CRPG_Utils::ConsoleMsg("Could not write \"%s\": %s", "Warning", path, strerror(error));
        break;
    }
    return false;
}

void CRPG_ConfigFiles::WriteSettingsFile() {
    if (!s_engine)
        return;
    char game_dir[256] = "";
    s_engine->GetGameDir(game_dir, (int)sizeof game_dir);
    // Ensures the string ends inside the buffer whatever the engine wrote into it.
    game_dir[sizeof game_dir - 1] = '\0';
    char path[512];
    V_snprintf(path, (int)sizeof path, "%s/cfg/havlok.cfg", game_dir);

    // Present, whatever it holds, is the administrator's: not even looked into.
    struct stat there;
    // A link is let through so that CreateNew can tell a dangling one, which gets a warning, from
    // one with a target, which is left alone silently. This test merely saves building the text;
    // the exclusive open in CreateNew is what decides.
    if (lstat(path, &there) == 0 && !S_ISLNK(there.st_mode))
        return;
    std::string text, unwritable;
    // One setting that cannot be written stops the whole file, so no incomplete list of settings
    // is left behind.
    if (!SettingsText(text, unwritable)) {
        CRPG_Utils::ConsoleMsg("Did not write \"%s\": %s cannot be written as console lines", "Warning", path,
                               unwritable.c_str());
        return;
    }
    int error = 0;
    write_result result = CreateNew(path, text, error);
    if (report(result, path, error))
        CRPG_Utils::ConsoleMsg(
            "No settings file at \"%s\": wrote one with every setting at its default (have "
            "server.cfg run it with exec havlok.cfg)",
            "Notice", path);
}

void CRPG_ConfigFiles::WriteFileVarsFile(const char *path) {
    if (!path)
        return;
    std::string text, unwritable;
    if (!FileVarsText(text, unwritable)) {
        CRPG_Utils::ConsoleMsg("Did not write \"%s\": %s cannot be written as file variables", "Warning",
                               path, unwritable.c_str());
        return;
    }
    int error = 0;
    // There is no earlier look at the path here: an existing file is kept because CreateNew
    // refuses to open it.
    write_result result = CreateNew(path, text, error);
    if (report(result, path, error))
        CRPG_Utils::ConsoleMsg(
            "Wrote \"%s\" with every file variable at its default, read from the next start "
            "on: set the address of your help pages there",
            "Notice", path);
}
