// The bound a unit test sets on work that must not wait (for the database, a lock, a timeout). Far
// above what the work itself takes on a busy or sanitized machine, and crossed by any such wait
// the tests provoke; how fast the work is belongs in bench/ and make scale.
#pragma once

#include <chrono>

namespace fixture {

constexpr std::chrono::seconds kWaitBound{1};

} // namespace fixture
