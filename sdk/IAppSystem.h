// The life cycle every engine system library shares: connected to the others, then initialised.
#pragma once

#include "interface.h"

enum InitReturnVal_t {
    INIT_FAILED = 0,
    INIT_OK,

    INIT_LAST_VAL,
};

class IAppSystem {
  public:
    virtual bool Connect(CreateInterfaceFn factory) = 0;
    virtual void Disconnect() = 0;
    virtual void *QueryInterface(const char *pInterfaceName) = 0;
    virtual InitReturnVal_t Init() = 0;
    virtual void Shutdown() = 0;
};

// A system with nothing to do at any step of its life cycle.
template <class IInterface> class CBaseAppSystem : public IInterface {
  public:
    virtual bool Connect(CreateInterfaceFn) { return true; }
    virtual void Disconnect() {}
    virtual void *QueryInterface(const char *) { return nullptr; }
    virtual InitReturnVal_t Init() { return INIT_OK; }
    virtual void Shutdown() {}
};
