/*
 * Looks up the name of a user message in a fixed table whose positions are the ids, so moving an
 * entry changes its id.
 */
#include "user_messages.h"

namespace {

// Index = message id; id 0 is not used.
const char *const kUserMessages[] = {
    nullptr,        "Train",     "HudText",      "SayText",         "SayText2",     "TextMsg",     "HudMsg",
    "ResetHUD",     "GameTitle", "ItemPickup",   "ShowMenu",        "Shake",        "Fade",        "VGUIMenu",
    "CloseCaption", "SendAudio", "RawAudio",     "VoiceMask",       "RequestState", "BarTime",     "Damage",
    "RadioText",    "HintText",  "ReloadEffect", "PlayerAnimEvent", "AmmoDenied",   "UpdateRadar", "KillCam",
};

} // namespace

// The limit follows the table's size: ids 1 to 27 have names, while 0, negative ids and 28 upwards
// give null.
const char *UserMessageName(int id) {
    int count = (int)(sizeof kUserMessages / sizeof kUserMessages[0]);
    return (id > 0 && id < count) ? kUserMessages[id] : nullptr;
}
