// The players a user message or a sound goes to.
#pragma once

#include <cstdint>
#include <vector>

#include "havlok_platform.h"

#include "irecipientfilter.h"

class MRecipientFilter : public IRecipientFilter {
  public:
    bool IsReliable() const override { return false; }
    bool IsInitMessage() const override { return false; }
    int GetRecipientCount() const override { return (int)recipients.size(); }
    int GetRecipientIndex(int slot) const override;

    // Appends the index unless it is already listed.
    void AddRecipient(int index);
    void RemoveRecipient(int index);
    void RemoveAllRecipients();
    // Every human player with a record, highest slot first; replaces the list.
    void AddAllPlayers();
    // Every human player with a record on that team (cssteam_t), appended as is.
    void AddTeam(int team);

  private:
    std::vector<int32_t> recipients;
};
