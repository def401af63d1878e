#pragma once

#include <cstddef>

// Zeroed floats mapped straight from the kernel, so that pages nobody has
// written take no memory: a minute-long buffer per instance costs nothing
// until it is used. Threads: one thread at a time maps, touches and releases
// it, while no other thread writes it; the contents may be written and read
// by any thread the owner hands them to.
class ZeroPages
{
public:
    ZeroPages() = default;
    ~ZeroPages() { unmap(); }
    ZeroPages (const ZeroPages&) = delete;
    ZeroPages& operator= (const ZeroPages&) = delete;

    // Maps numFloats zeroed floats (none resident), dropping any earlier
    // mapping. False when the address space cannot be had.
    bool map (size_t numFloats) noexcept;
    void unmap() noexcept;

    float* data() const noexcept { return floats; }
    size_t size() const noexcept { return count; }

    // Makes every page resident and writable, keeping what it holds, so a
    // real-time thread that writes it next takes no page fault.
    void makeResident() noexcept;
    // Gives every page back: the contents read as zeros again.
    void release() noexcept;
    // Bytes of it in memory now.
    size_t residentBytes() const noexcept;

private:
    float* floats = nullptr;
    size_t count = 0, bytes = 0;
};
