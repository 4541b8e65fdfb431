// A loaded library's image in memory, to tell which objects a plug-in left with the engine: an
// object belongs to the library whose code its virtual table lives in, wherever the object itself
// was allocated.
#pragma once

class ModuleImage {
  public:
    ModuleImage() = default;
    // The library that holds this address (of a function or data of it); empty if none.
    static ModuleImage Containing(const void *address);

    bool Empty() const { return m_base == nullptr; }
    bool Contains(const void *address) const;
    // The object must have virtual functions: its first word points at its virtual table.
    bool OwnsObject(const void *object) const;
    // That first word, read while the object is known to be alive.
    static const void *VirtualTableOf(const void *object);

  private:
    const void *m_base = nullptr;
};
