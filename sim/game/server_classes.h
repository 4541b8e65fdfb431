// The game's server classes with their send tables: the name and byte offset of every networked
// property, as the plug-in looks them up ("CCSPlayer/baseclass/m_iHealth").
#pragma once

#include "server_class.h"

namespace ServerClasses {

// The head of the list of every server class.
ServerClass *List();

ServerClass *BaseEntity();
ServerClass *CSPlayer();

} // namespace ServerClasses
