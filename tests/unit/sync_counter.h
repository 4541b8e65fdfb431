// Counts the syncs to disk (fdatasync, fsync) the process asks for, such as SQLite's at a commit:
// whether a write waited for the disk. The calls still reach the C library.
#pragma once

namespace fixture {

// The syncs asked for so far, from any thread.
long SyncsSoFar();

} // namespace fixture
