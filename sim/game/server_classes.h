// The game's server classes with their send tables: the name and byte offset of every networked
// property, as the plug-in looks them up ("CCSPlayer/baseclass/m_iHealth").
#pragma once

#include "dt_send.h"

namespace ServerClasses {

// The head of the list of every server class.
ServerClass *List();

ServerClass *BaseEntity();
ServerClass *CSPlayer();

} // namespace ServerClasses
