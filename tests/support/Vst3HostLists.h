/*
 * Stands in for a VST3 host's parameter-change and event lists, so a test can pass them to a
 * component's process call and then see what it read. HostChanges owns one HostQueue per parameter
 * ID, found or created through addParameterData. Each queue keeps its points sorted by sample
 * offset and counts every getPoint call. HostEvents is a vector of events copied in and out by
 * index. None of the three counts references or answers queryInterface, so the test must keep them
 * alive for as long as the component uses them.
 */
#pragma once

// A host's parameter changes and event lists for tests that play the host of a VST3 component:
// plain vectors, points and events kept as a host keeps them. They count no references (tests
// own them).

#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace vantorel::test
{
namespace vst3lists
{
using namespace Steinberg;
using namespace Steinberg::Vst;

/** A host's parameter queue: points kept in offset order, as hosts keep them. */
class HostQueue final : public IParamValueQueue
{
public:
    explicit HostQueue (ParamID parameter)
        : id (parameter)
    {
    }

    struct Point
    {
        int32 offset;
        ParamValue value;
    };

    // Public so a test can fill or inspect it directly; only addPoint sorts, so points pushed here
    // by hand must already be in offset order.
    std::vector<Point> points;
    /** How often the plug-in has read a point: what reading the queue costs it. */
    long long pointReads = 0;

    ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }

    tresult PLUGIN_API getPoint (int32 index, int32& offset, ParamValue& value) override
    {
        // Counted before the range check, so a request with a bad index counts as a read too.
        ++pointReads;

        if (index < 0 || index >= getPointCount())
            return kInvalidArgument;

        offset = points[(size_t) index].offset;
        value = points[(size_t) index].value;
        return kResultOk;
    }

    tresult PLUGIN_API addPoint (int32 offset, ParamValue value, int32& index) override
    {
        // upper_bound puts a new point after any with an equal offset: adding offsets 10, 5, 10
        // gives 5, 10, 10, and the last one returns index 2.
        const auto at = std::upper_bound (points.begin(), points.end(), offset,
                                          [] (int32 o, const Point& p) { return o < p.offset; });
        index = (int32) (at - points.begin());
        points.insert (at, { offset, value });
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface (const TUID, void**) override { return kNoInterface; }
    // Always 1 and nothing is freed; the test's ownership alone decides the lifetime.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    ParamID id;
};

class HostChanges final : public IParameterChanges
{
public:
    std::vector<std::unique_ptr<HostQueue>> queues;

    // Relies on addParameterData leaving index at the queue's position. For a new ID the search
    // loop ends with index equal to the old count, which is where push_back puts the queue: with
    // queues for IDs 7 and 9, queueFor (4) gets index 2.
    HostQueue& queueFor (ParamID id)
    {
        int32 index = 0;
        addParameterData (id, index);
        return *queues[(size_t) index];
    }

    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }

    IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? queues[(size_t) index].get() : nullptr;
    }

    IParamValueQueue* PLUGIN_API addParameterData (const ParamID& id, int32& index) override
    {
        for (index = 0; index < getParameterCount(); ++index)
            if (queues[(size_t) index]->getParameterId() == id)
                return queues[(size_t) index].get();

        queues.push_back (std::make_unique<HostQueue> (id));
        return queues.back().get();
    }

    tresult PLUGIN_API queryInterface (const TUID, void**) override { return kNoInterface; }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

class HostEvents final : public IEventList
{
public:
    std::vector<Event> events;

    int32 PLUGIN_API getEventCount() override { return (int32) events.size(); }

    tresult PLUGIN_API getEvent (int32 index, Event& e) override
    {
        if (index < 0 || index >= getEventCount())
            return kInvalidArgument;

        e = events[(size_t) index];
        return kResultOk;
    }

    tresult PLUGIN_API addEvent (Event& e) override
    {
        // Copied in, so later changes to the caller's Event leave the stored one as it was.
        events.push_back (e);
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface (const TUID, void**) override { return kNoInterface; }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

} // namespace vst3lists

using vst3lists::HostChanges;
using vst3lists::HostEvents;
using vst3lists::HostQueue;

} // namespace vantorel::test
