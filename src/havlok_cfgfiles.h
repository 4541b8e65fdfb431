// The administrator's own files, cfg/havlok.cfg and cfg/havlok/filevars.txt. Neither ships, so that
// unpacking a release over an installed one never undoes an edit: the plug-in writes each from its
// own defaults when it is missing and never touches it again. The build writes the same texts.
#pragma once

#include <string>

class CRPG_ConfigFiles {
  public:
    enum write_result {
        WRITTEN,
        PRESENT,       // something is at the path already (a file, a folder, a link to something)
        DANGLING_LINK, // a symbolic link that leads to nothing: never written through
        FAILED,        // nothing is left at the path
    };

    // havlok.cfg: every setting record at its default with its help text, one console line each.
    // False when a setting cannot be one console line; unwritable then lists their names.
    static bool SettingsText(std::string &text, std::string &unwritable);
    // filevars.txt: every file variable at its default, all commented out but the help site's
    // address, which the administrator is to set. False when a value cannot be written as one
    // line; unwritable then lists the variables' names.
    static bool FileVarsText(std::string &text, std::string &unwritable);

    // Creates the file at path with the text, never through a link and never over anything that
    // is there. A file left half written is removed. On FAILED, error holds the errno.
    static write_result CreateNew(const char *path, const std::string &text, int &error);

    // At the load, once the settings exist: the game directory's cfg/havlok.cfg, when there is none.
    static void WriteSettingsFile();
    // When the file variables found no file at path.
    static void WriteFileVarsFile(const char *path);
};
