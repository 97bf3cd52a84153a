#pragma once

#include "Vst3PieceSpan.h"

#include <pluginterfaces/vst/ivstevents.h>

namespace vantorel::vst3
{

/** The host's event list (input or output) as one piece of a split block sees it: the events
    that fall within the piece, their offsets counted from the piece's start; an event added
    lands in the host's list at its place in the whole block. Audio thread; allocates nothing. */
class PieceEventList final : public Steinberg::Vst::IEventList
{
public:
    /** Shows the host's list for the piece. */
    void show (Steinberg::Vst::IEventList& hostEvents, const PieceSpan& piece) noexcept;

    Steinberg::int32 PLUGIN_API getEventCount() override;
    Steinberg::tresult PLUGIN_API getEvent (Steinberg::int32 index, Steinberg::Vst::Event& e) override;
    Steinberg::tresult PLUGIN_API addEvent (Steinberg::Vst::Event& e) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    Steinberg::Vst::IEventList* hostEvents = nullptr;
    PieceSpan span;
};

} // namespace vantorel::vst3
