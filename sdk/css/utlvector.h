// The engine's container templates, as the css generation's interfaces name them: only ever passed
// by pointer or reference, never built here.
#pragma once

class CUtlString;
template <class T, class I = int> class CUtlMemory;
template <class T, class A = CUtlMemory<T>> class CUtlVector;
