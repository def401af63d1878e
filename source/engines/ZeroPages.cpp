/*
 * Reserves an anonymous private mapping of whole pages and lets the kernel supply zeroed memory on
 * the first write. Pointer, float count and byte length change together in map and unmap; a null
 * pointer means nothing is mapped, which the other methods test first. Releasing keeps the address
 * range, so the buffer can be written again without a new map.
 */
#include "engines/ZeroPages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace
{
size_t pageSize() noexcept
{
    const long p = sysconf (_SC_PAGESIZE);
    return p > 0 ? (size_t) p : 4096;
}
} // namespace

bool ZeroPages::map (size_t numFloats) noexcept
{
    unmap();
    if (numFloats == 0)
        return true;
    const size_t page = pageSize();
    // Rounds up to whole pages: with 4096-byte pages, 1025 floats need 4100 bytes and map 8192.
    const size_t want = (numFloats * sizeof (float) + page - 1) / page * page;
    void* p = mmap (nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
    floats = static_cast<float*> (p);
    count = numFloats;
    bytes = want;
    return true;
}

void ZeroPages::unmap() noexcept
{
    if (floats != nullptr)
        munmap (floats, bytes);
    floats = nullptr;
    count = bytes = 0;
}

void ZeroPages::makeResident() noexcept
{
    if (floats == nullptr || madvise (floats, bytes, MADV_POPULATE_WRITE) == 0)
        return;
    // Kernels before 5.14: write each page's first float back to itself.
    const size_t step = pageSize() / sizeof (float);
    // Volatile keeps the compiler from dropping stores that change nothing.
    volatile float* v = floats;
    for (size_t i = 0; i < count; i += step)
        v[i] = v[i];
}

void ZeroPages::release() noexcept
{
    if (floats != nullptr)
        madvise (floats, bytes, MADV_DONTNEED);
}

size_t ZeroPages::residentBytes() const noexcept
{
    if (floats == nullptr)
        return 0;
    const size_t page = pageSize();
    std::vector<unsigned char> in (bytes / page);
    if (mincore (floats, bytes, in.data()) != 0)
        return 0;
    size_t n = 0;
    for (const unsigned char c : in)
        n += (c & 1) != 0 ? page : 0;
    return n;
}
