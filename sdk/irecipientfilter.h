// The players a user message or a sound goes to.
#pragma once

class IRecipientFilter {
  public:
    virtual ~IRecipientFilter() {}
    virtual bool IsReliable() const = 0;
    virtual bool IsInitMessage() const = 0;
    virtual int GetRecipientCount() const = 0;
    virtual int GetRecipientIndex(int slot) const = 0; // player index, -1 outside the list
};
