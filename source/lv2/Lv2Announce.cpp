/*
 * Hands one record per thread from noteCreated to take; a later note replaces an earlier one.
 */
#include "lv2/Lv2Announce.h"

namespace lv2announce
{
namespace
{
thread_local Created slot;
}

void noteCreated (void* context, Announce announce) noexcept { slot = { context, announce }; }

Created take() noexcept
{
    const Created c = slot;
    slot = {};
    return c;
}
} // namespace lv2announce
