// How far a walk over a range of keys has come, in tenths, for the progress lines of the sliced
// walks of both backends.
#pragma once

// at is the last key walked (first - 1 before the first slice); a range of one key is walked only
// once that key has been.
inline int WalkedTenths(long long at, long long first, long long last) {
    if (at < first)
        return 0;
    if (at >= last)
        return 10;
    long long tenths = (at - first + 1) * 10 / (last - first + 1);
    return tenths > 10 ? 10 : (int)tenths;
}
