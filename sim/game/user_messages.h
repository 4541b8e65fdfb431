// The game's user messages: the names of the message ids its clients understand.
#pragma once

// The name of the message with that id, or null for an unknown id.
const char *UserMessageName(int id);
