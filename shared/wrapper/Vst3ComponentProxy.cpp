/*
 * Implements the proxy that the host holds in place of JUCE's component. The constructor takes one
 * reference through each interface it forwards. queryInterface answers those interfaces with the
 * proxy and hands any other identifier to JUCE's component, and release deletes the proxy when the
 * count reaches 0. setupProcessing records the length and sample size that JUCE's component took,
 * and process uses them to send longer blocks through the splitter. The other interface methods
 * forward their calls unchanged.
 */
#include "Vst3ComponentProxy.h"

namespace vantorel::vst3
{
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
/** The object's interface `Interface` (with the identifier `iid`), or null. */
template <typename Interface>
IPtr<Interface> interfaceOf (FUnknown& object, const TUID iid)
{
    // A successful queryInterface hands over one reference, which owned adopts rather than adding
    // another; failure gives an empty pointer.
    void* found = nullptr;

    if (object.queryInterface (iid, &found) != kResultOk)
        return {};

    return owned (static_cast<Interface*> (found));
}

bool is (const TUID asked, const TUID iid)
{
    return FUnknownPrivate::iidEqual (asked, iid);
}
} // namespace

// The three optional interfaces may stay null; wrap has already checked the component and
// processor ones.
ComponentProxy::ComponentProxy (FUnknown& juceComponent)
    : component (interfaceOf<IComponent> (juceComponent, IComponent_iid))
    , processor (interfaceOf<IAudioProcessor> (juceComponent, IAudioProcessor_iid))
    , units (interfaceOf<IUnitInfo> (juceComponent, IUnitInfo_iid))
    , connectionPoint (interfaceOf<IConnectionPoint> (juceComponent, IConnectionPoint_iid))
    , contextRequirements (
          interfaceOf<IProcessContextRequirements> (juceComponent, IProcessContextRequirements_iid))
{
}

ComponentProxy* ComponentProxy::wrap (FUnknown& juceComponent)
{
    // The two pointers made for this check release their references at the end of the condition.
    if (interfaceOf<IComponent> (juceComponent, IComponent_iid) == nullptr
        || interfaceOf<IAudioProcessor> (juceComponent, IAudioProcessor_iid) == nullptr)
        return nullptr;

    // The constructor is private, so wrap is the only way to make a proxy. The new object's count
    // starts at 1, which is the reference the caller gets.
    return new ComponentProxy (juceComponent);
}

tresult PLUGIN_API ComponentProxy::queryInterface (const TUID iid, void** obj)
{
    // Each answer adds a reference, which the asker must release.
    const auto answer = [&] (auto* self)
    {
        addRef();
        *obj = self;
        return kResultOk;
    };

    // FUnknown and IPluginBase come through IComponent: the proxy inherits FUnknown by several
    // bases, so converting this to FUnknown* directly would be ambiguous.
    if (is (iid, FUnknown_iid) || is (iid, IPluginBase_iid) || is (iid, IComponent_iid))
        return answer (static_cast<IComponent*> (this));

    if (is (iid, IAudioProcessor_iid))
        return answer (static_cast<IAudioProcessor*> (this));

    // An optional interface that JUCE's component lacks is not offered here, so its forwarders
    // below are reached only when their pointer is set.
    if (is (iid, IUnitInfo_iid) && units != nullptr)
        return answer (static_cast<IUnitInfo*> (this));

    if (is (iid, IConnectionPoint_iid) && connectionPoint != nullptr)
        return answer (static_cast<IConnectionPoint*> (this));

    if (is (iid, IProcessContextRequirements_iid) && contextRequirements != nullptr)
        return answer (static_cast<IProcessContextRequirements*> (this));

    // JUCE's own: its edit controller asks the component it is connected to for its processor.
    return component->queryInterface (iid, obj);
}

uint32 PLUGIN_API ComponentProxy::addRef()
{
    // Atomic, so counts changed from different threads are not lost.
    return ++references;
}

uint32 PLUGIN_API ComponentProxy::release()
{
    // The decremented value is kept in a local, so only the call that reaches 0 deletes, and the
    // return after the delete reads no member.
    const auto left = --references;

    if (left == 0)
        delete this;

    return left;
}

tresult PLUGIN_API ComponentProxy::process (ProcessData& data)
{
    // Blocks up to the announced length, empty ones included, go straight through. With 512
    // announced, a 1200-sample block goes through the splitter as pieces of 512, 512 and 176.
    if (data.numSamples <= maxSamplesPerBlock)
        return processor->process (data);

    return splitter.process (data, maxSamplesPerBlock,
                             [this] (ProcessData& piece) { return processor->process (piece); });
}

tresult PLUGIN_API ComponentProxy::setupProcessing (ProcessSetup& setup)
{
    // JUCE's component sizes its buffers for the length it is told, whatever blocks follow: a
    // host that announces no length at all (0 or less) gets the one kept so far.
    auto announced = setup;

    // For example, a host announcing 0 after 512 was taken sends JUCE 512. The host's own setup
    // stays unchanged, since only the copy is altered.
    if (announced.maxSamplesPerBlock < 1)
        announced.maxSamplesPerBlock = maxSamplesPerBlock;

    const auto result = processor->setupProcessing (announced);

    // JUCE's component keeps the last setup it took, and reads every block by it.
    if (result == kResultOk)
    {
        // A refused setup leaves the kept length and sample size as they were, so later blocks are
        // still split by the last accepted setup.
        maxSamplesPerBlock = announced.maxSamplesPerBlock;
        splitter.setSampleSize (announced.symbolicSampleSize);
    }

    return result;
}

// Everything else passes straight on to JUCE's component.

tresult PLUGIN_API ComponentProxy::initialize (FUnknown* context)
{
    return component->initialize (context);
}

tresult PLUGIN_API ComponentProxy::terminate()
{
    return component->terminate();
}

tresult PLUGIN_API ComponentProxy::getControllerClassId (TUID classId)
{
    return component->getControllerClassId (classId);
}

tresult PLUGIN_API ComponentProxy::setIoMode (IoMode mode)
{
    return component->setIoMode (mode);
}

int32 PLUGIN_API ComponentProxy::getBusCount (MediaType type, BusDirection dir)
{
    return component->getBusCount (type, dir);
}

tresult PLUGIN_API ComponentProxy::getBusInfo (MediaType type, BusDirection dir, int32 index, BusInfo& bus)
{
    return component->getBusInfo (type, dir, index, bus);
}

tresult PLUGIN_API ComponentProxy::getRoutingInfo (RoutingInfo& inInfo, RoutingInfo& outInfo)
{
    return component->getRoutingInfo (inInfo, outInfo);
}

tresult PLUGIN_API ComponentProxy::activateBus (MediaType type, BusDirection dir, int32 index, TBool state)
{
    return component->activateBus (type, dir, index, state);
}

tresult PLUGIN_API ComponentProxy::setActive (TBool state)
{
    return component->setActive (state);
}

tresult PLUGIN_API ComponentProxy::setState (IBStream* state)
{
    return component->setState (state);
}

tresult PLUGIN_API ComponentProxy::getState (IBStream* state)
{
    return component->getState (state);
}

tresult PLUGIN_API ComponentProxy::setBusArrangements (SpeakerArrangement* inputs,
                                                       int32 numIns,
                                                       SpeakerArrangement* outputs,
                                                       int32 numOuts)
{
    return processor->setBusArrangements (inputs, numIns, outputs, numOuts);
}

tresult PLUGIN_API ComponentProxy::getBusArrangement (BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    return processor->getBusArrangement (dir, index, arr);
}

tresult PLUGIN_API ComponentProxy::canProcessSampleSize (int32 symbolicSampleSize)
{
    return processor->canProcessSampleSize (symbolicSampleSize);
}

uint32 PLUGIN_API ComponentProxy::getLatencySamples()
{
    return processor->getLatencySamples();
}

tresult PLUGIN_API ComponentProxy::setProcessing (TBool state)
{
    return processor->setProcessing (state);
}

uint32 PLUGIN_API ComponentProxy::getTailSamples()
{
    return processor->getTailSamples();
}

int32 PLUGIN_API ComponentProxy::getUnitCount()
{
    // The host gets an IUnitInfo from the proxy only through queryInterface, which offers one only
    // when units is set; the same holds for the connection point and context requirements below.
    return units->getUnitCount();
}

tresult PLUGIN_API ComponentProxy::getUnitInfo (int32 unitIndex, UnitInfo& info)
{
    return units->getUnitInfo (unitIndex, info);
}

int32 PLUGIN_API ComponentProxy::getProgramListCount()
{
    return units->getProgramListCount();
}

tresult PLUGIN_API ComponentProxy::getProgramListInfo (int32 listIndex, ProgramListInfo& info)
{
    return units->getProgramListInfo (listIndex, info);
}

tresult PLUGIN_API ComponentProxy::getProgramName (ProgramListID listId, int32 programIndex, String128 name)
{
    return units->getProgramName (listId, programIndex, name);
}

tresult PLUGIN_API ComponentProxy::getProgramInfo (ProgramListID listId,
                                                   int32 programIndex,
                                                   Vst::CString attributeId,
                                                   String128 attributeValue)
{
    return units->getProgramInfo (listId, programIndex, attributeId, attributeValue);
}

tresult PLUGIN_API ComponentProxy::hasProgramPitchNames (ProgramListID listId, int32 programIndex)
{
    return units->hasProgramPitchNames (listId, programIndex);
}

tresult PLUGIN_API ComponentProxy::getProgramPitchName (ProgramListID listId,
                                                        int32 programIndex,
                                                        int16 midiPitch,
                                                        String128 name)
{
    return units->getProgramPitchName (listId, programIndex, midiPitch, name);
}

UnitID PLUGIN_API ComponentProxy::getSelectedUnit()
{
    return units->getSelectedUnit();
}

tresult PLUGIN_API ComponentProxy::selectUnit (UnitID unitId)
{
    return units->selectUnit (unitId);
}

tresult PLUGIN_API
ComponentProxy::getUnitByBus (MediaType type, BusDirection dir, int32 busIndex, int32 channel, UnitID& unitId)
{
    return units->getUnitByBus (type, dir, busIndex, channel, unitId);
}

tresult PLUGIN_API ComponentProxy::setUnitProgramData (int32 listOrUnitId, int32 programIndex, IBStream* data)
{
    return units->setUnitProgramData (listOrUnitId, programIndex, data);
}

tresult PLUGIN_API ComponentProxy::connect (IConnectionPoint* other)
{
    return connectionPoint->connect (other);
}

tresult PLUGIN_API ComponentProxy::disconnect (IConnectionPoint* other)
{
    return connectionPoint->disconnect (other);
}

tresult PLUGIN_API ComponentProxy::notify (IMessage* message)
{
    return connectionPoint->notify (message);
}

uint32 PLUGIN_API ComponentProxy::getProcessContextRequirements()
{
    // Answers JUCE's requirements unchanged. Pieces of a split block carry a transport moved to
    // each piece's start.
    return contextRequirements->getProcessContextRequirements();
}

} // namespace vantorel::vst3
