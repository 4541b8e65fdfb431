// Writes the shipped havlok.cfg from the plug-in's own settings: every setting at its default, one
// per line, in the form the server console executes. The build runs it, so the file cannot fall
// behind a setting that was added, renamed or given another default.
//   havlok_write_cfg OUTPUT
#include <cstdio>
#include <cstring>
#include <string>

#include "havlok.h"
#include "havlok_console.h"

static const char kHeader[] =
    "// HAVLOK settings, each at its default. Have the server run this file (exec havlok.cfg in\n"
    "// server.cfg) and change the values you want; a setting left out keeps its default.\n";

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: havlok_write_cfg OUTPUT\n");
        return 2;
    }
    // The upgrades' settings take their names and texts from the catalogue.
    CRPG::init_item_types();
    CRPG_Setting::Init();

    std::string text = kHeader;
    bool writable = true;
    for (const CRPG_Setting *setting = CRPG_Setting::ll_first; setting; setting = setting->ll_next) {
        // The console ends a quoted value at the next double quote and a comment at the line's end.
        if (strchr(setting->defval, '"') || strpbrk(setting->desc, "\r\n")) {
            fprintf(stderr, "havlok_write_cfg: %s cannot be written as one console line\n", setting->name);
            writable = false;
        }
        text += std::string(setting->name) + " \"" + setting->defval + "\" // " + setting->desc + "\n";
    }
    CRPG_Setting::FreeMemory();
    if (!writable)
        return 1;

    // Written aside first: an interrupted build leaves no half file behind.
    std::string partial = std::string(argv[1]) + ".partial";
    FILE *out = fopen(partial.c_str(), "wb");
    bool written = out && fwrite(text.data(), 1, text.size(), out) == text.size();
    if (out && fclose(out) != 0)
        written = false;
    if (!written || rename(partial.c_str(), argv[1]) != 0) {
        perror(argv[1]);
        remove(partial.c_str());
        return 1;
    }
    return 0;
}
