#pragma once

// How the LV2 entry point learns which processor an instantiation made, so it
// can have it announce its values when the host asks (a patch:Get). The
// processor's constructor calls noteCreated on the instantiating thread; the
// entry point takes it right after the framework's instantiate returns.
// Threads: the instantiating thread (a thread-local slot).
namespace lv2announce
{
using Announce = void (*) (void* context);

struct Created
{
    void* context = nullptr;
    Announce announce = nullptr;
};

void noteCreated (void* context, Announce announce) noexcept;
// Empties the slot and returns what it held.
Created take() noexcept;
} // namespace lv2announce
