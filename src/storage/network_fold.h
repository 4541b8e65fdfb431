// What waits for the network database grows with the players waiting, not with their saves: the
// batch that waits behind the one on its way takes each newly spooled batch into itself. A save
// that continues one of the same player (its base is that save's live values) becomes one save
// with it, his changes folded together; any other goes after the player's earlier saves, which the
// network applies in their order.
#pragma once

#include <cstddef>
#include <vector>

#include "storage/network_spool.h"

// Folds the later saves into the batch's; where[n] is where later[n] is now. False, with saves as
// they were, when the result would hold more than most.
bool FoldSaves(std::vector<spool_save> &saves, const std::vector<spool_save> &later, size_t most,
               std::vector<size_t> &where);
