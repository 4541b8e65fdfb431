// Writes havlok.cfg and filevars.txt from the plug-in's own settings and file variables, with the
// plug-in's own code: exactly what it writes on a server that has neither. The build runs it for
// the staged test server, so the files cannot fall behind a setting that was added, renamed or
// given another default.
//   havlok_write_cfg HAVLOK_CFG FILEVARS_TXT
#include <cstdio>
#include <string>

#include "havlok.h"
#include "havlok_cfgfiles.h"
#include "havlok_console.h"

// Written aside first: an interrupted build leaves no half file behind.
static bool write_file(const char *path, const std::string &text) {
    std::string partial = std::string(path) + ".partial";
    FILE *out = fopen(partial.c_str(), "wb");
    bool written = out && fwrite(text.data(), 1, text.size(), out) == text.size();
    if (out && fclose(out) != 0)
        written = false;
    if (!written || rename(partial.c_str(), path) != 0) {
        perror(path);
        remove(partial.c_str());
        return false;
    }
    return true;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: havlok_write_cfg HAVLOK_CFG FILEVARS_TXT\n");
        return 2;
    }
    // The upgrades' settings take their names and texts from the catalogue.
    CRPG::init_item_types();
    CRPG_Setting::Init();
    std::string settings, file_vars, unwritable;
    bool ok = CRPG_ConfigFiles::SettingsText(settings, unwritable);
    if (!ok)
        fprintf(stderr, "havlok_write_cfg: %s cannot be written as console lines\n", unwritable.c_str());
    CRPG_Setting::FreeMemory();
    if (!CRPG_ConfigFiles::FileVarsText(file_vars, unwritable)) {
        fprintf(stderr, "havlok_write_cfg: %s cannot be written as file variables\n", unwritable.c_str());
        ok = false;
    }
    if (!ok)
        return 1;
    return write_file(argv[1], settings) && write_file(argv[2], file_vars) ? 0 : 1;
}
