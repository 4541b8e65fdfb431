// Interface factories: every library answers interface names with objects.
#pragma once

#include "platform.h"

#define CREATEINTERFACE_PROCNAME "CreateInterface"

typedef void *(*CreateInterfaceFn)(const char *pName, int *pReturnCode);

enum {
    IFACE_OK = 0,
    IFACE_FAILED
};

// What every interface an engine factory hands out derives from.
class IBaseInterface {
  public:
    virtual ~IBaseInterface() {}
};

// Each library's own factory, exported by this name.
DLL_EXPORT void *CreateInterface(const char *pName, int *pReturnCode);
