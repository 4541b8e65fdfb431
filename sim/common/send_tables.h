// Send tables and server classes as a game library builds them: each property typed, named and
// placed, the names in static storage that the engine only reads.
#pragma once

#include "server_class.h"

inline SendProp MakeSendProp(SendPropType type, const char *name, int offset,
                             SendTable *sub_table = nullptr) {
    SendProp prop;
    prop.m_Type = type;
    prop.m_pVarName = const_cast<char *>(name);
    prop.SetOffset(offset);
    prop.SetDataTable(sub_table);
    return prop;
}

template <int N> SendTable MakeSendTable(SendProp (&props)[N], const char *name) {
    return SendTable(props, N, const_cast<char *>(name));
}

// No instance baseline yet: the engine makes one when the class is first sent.
inline ServerClass MakeServerClass(const char *name, SendTable *table, ServerClass *next, int class_id) {
    return ServerClass{const_cast<char *>(name), table, next, class_id, -1};
}
