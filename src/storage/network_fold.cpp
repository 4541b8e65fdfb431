/*
 * Folds on a copy and swaps it in at the end, so a refused fold leaves both saves and where
 * untouched.
 */
#include "storage/network_fold.h"

static bool same_player(const spool_player_key &a, const spool_player_key &b) {
    return a.name == b.name && a.steamid == b.steamid && a.by_steamid == b.by_steamid;
}

bool FoldSaves(std::vector<spool_save> &saves, const std::vector<spool_save> &later, size_t most,
               std::vector<size_t> &where) {
    std::vector<spool_save> folded = saves;
    std::vector<size_t> at;
    for (const spool_save &save : later) {
        size_t newest = folded.size();
        // From the end, so the player's newest save is met first, even one just added from later;
        // joining an older one would upset their order.
        for (size_t n = folded.size(); n-- > 0;) {
            if (same_player(folded[n].key, save.key)) {
                newest = n;
                break;
            }
        }
        if (newest == folded.size() || folded[newest].live != save.base) {
            at.push_back(folded.size());
            folded.push_back(save);
            continue;
        }
        // Its base stays: live going 5 to 7, then 7 to 9, becomes one save from 5 to 9.
        spool_save &earlier = folded[newest];
        CRPG_Changes changes = save.changes;
        changes.FollowOn(earlier.changes);
        earlier.changes = changes;
        earlier.live = save.live;
        earlier.language = save.language;
        at.push_back(newest);
    }
    // Counted after folding: 2 saves and 2 later ones, one folded, make 3.
    if (folded.size() > most)
        return false;
    saves.swap(folded);
    where.swap(at);
    return true;
}
