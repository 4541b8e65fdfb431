// Interface factories: every library answers interface names with objects.
#pragma once

#include "platform.h"

typedef void *(*CreateInterfaceFn)(const char *name, int *return_code);

enum {
    IFACE_OK = 0,
    IFACE_FAILED
};

// What every interface an engine factory hands out derives from.
class IBaseInterface {
  public:
    virtual ~IBaseInterface() {}
};
