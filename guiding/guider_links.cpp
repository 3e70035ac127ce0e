/*
 * Each slot is a function-local static, built on first use, so a call made during another file's
 * static initialisation still finds it ready. The public functions forward to the slots and hold
 * no state themselves.
 */
#include "guiding/guider_links.h"

#include "core/link_slot.h"

namespace {

qor::LinkSlot<GuiderFrameLink> &FrameSlot()
{
    static qor::LinkSlot<GuiderFrameLink> slot;
    return slot;
}

qor::LinkSlot<GuiderServerLink> &ServerSlot()
{
    static qor::LinkSlot<GuiderServerLink> slot;
    return slot;
}

} // namespace

namespace guiderlinks {

GuiderFrameLink &Frame()
{
    return FrameSlot().Get();
}

GuiderServerLink &Server()
{
    return ServerSlot().Get();
}

GuiderFrameLink *SetFrame(GuiderFrameLink *link)
{
    return FrameSlot().Set(link);
}

GuiderServerLink *SetServer(GuiderServerLink *link)
{
    return ServerSlot().Set(link);
}

} // namespace guiderlinks
