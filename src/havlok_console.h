// The settings every part reads, as plain values.
#pragma once

class CRPG_GlobalSettings {
  public:
    static bool enable;     // "havlok_enable"
    static bool debug_mode; // "havlok_debug"
};
