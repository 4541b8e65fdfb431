/*
 * Identifies a loaded library by the base address that dladdr reports, so two addresses belong to
 * the same image when their bases are equal.
 */
#include "module_image.h"

#include <cstring>
#include <dlfcn.h>

ModuleImage ModuleImage::Containing(const void *address) {
    ModuleImage image;
    Dl_info info;
    if (address && dladdr(address, &info) && info.dli_fbase)
        image.m_base = info.dli_fbase;
    return image;
}

bool ModuleImage::Contains(const void *address) const {
    // An empty image contains nothing, even an address that resolves to no library itself.
    return m_base && Containing(address).m_base == m_base;
}

bool ModuleImage::OwnsObject(const void *object) const { return object && Contains(VirtualTableOf(object)); }

const void *ModuleImage::VirtualTableOf(const void *object) {
    const void *vtable = nullptr;
    if (object)
        memcpy(&vtable, object, sizeof vtable);
    return vtable;
}
