// The life cycle every engine service follows: connected to the others, initialised, shut down.
// The engine drives it; a service here needs none of it, so each step has a body.
#pragma once

#include "interface.h"

enum InitReturnVal_t { INIT_FAILED = 0, INIT_OK, INIT_LAST_VAL };

class IAppSystem {
  public:
    virtual bool Connect(CreateInterfaceFn) { return true; }
    virtual void Disconnect() {}
    virtual void *QueryInterface(const char *) { return nullptr; }
    virtual InitReturnVal_t Init() { return INIT_OK; }
    virtual void Shutdown() {}
};
