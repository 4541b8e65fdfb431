// The game's console commands that a client runs and that need cheats. The engine checks
// sv_cheats before it runs them.
//   give CLASS                      CBasePlayer::GiveNamedItem(CLASS) for the player
//   ent_fire CLASS INPUT [VALUE]    the input goes to every entity of that class, the player firing
#pragma once

class CBasePlayer;

class CCheatCommands {
  public:
    static bool IsCheatCommand(const char *name);
    // argv[0] the command's name; a command without its class does nothing.
    static void Run(CBasePlayer *player, int argc, const char *const *argv);
};
