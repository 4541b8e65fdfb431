// The game's server classes: each networked entity class with its send table, in one list.
#pragma once

#include "dt_send.h"

class ServerClass {
  public:
    const char *GetName() { return m_pNetworkName; }

    char *m_pNetworkName;
    SendTable *m_pTable;
    ServerClass *m_pNext;
    int m_ClassID;
    int m_InstanceBaselineIndex;
};
