// The LV2 entry points around a stand-in for JUCE's LV2 wrapper: every function and interface
// passes JUCE's answers on, ends an exception from JUCE as a refusal or as nothing done, lets a
// thread that ends inside JUCE's wrapper unwind, and holds off a cancel of the audio thread until
// the block is done.

#include "shared/wrapper/Lv2EntryGuard.h"

#include <lv2/options/options.h>
#include <lv2/state/state.h>

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace
{
constexpr const char* pluginUri = "urn:vantorel:test";
constexpr const char* uiUri = "urn:vantorel:test:UI";
constexpr const char* turtleRecallUri = "https://lv2-extensions.juce.com/turtle_recall";

// What the stand-in does in every function: answer and count the call, throw, or end the thread;
// or its audio block stays in noexcept code till released.
enum class Juce
{
    answers,
    throws,
    endsTheThread,
    staysInAudioCode
};

Juce juceDoes = Juce::answers;
int juceCalls = 0;
int pluginInstance = 0;
int uiInstance = 0;

struct TurtleRecall
{
    int (*doRecall) (const char* libraryPath);
};

/** Counts the call and answers, throws as JUCE does when an allocation fails, or ends the thread. */
template <typename Result>
Result answer (Result result)
{
    ++juceCalls;

    if (juceDoes == Juce::throws)
        throw std::bad_alloc();

    if (juceDoes == Juce::endsTheThread)
        pthread_exit (nullptr);

    return result;
}

void answer()
{
    answer (0);
}

// The audio block that stays till released in code like the plug-in's DSP, whose functions are
// noexcept: a thread unwinding there ends the process.
std::atomic<bool> blockStarted{ false };
std::atomic<bool> blockReleased{ false };

__attribute__ ((noinline)) void waitForRelease()
{
    blockStarted = true;

    while (! blockReleased.load())
        if (juceDoes == Juce::throws) // never here, but the compiler cannot know: this may throw
            throw std::bad_alloc();
}

void audioCode() noexcept
{
    waitForRelease();
    ++juceCalls;
}

const LV2_State_Interface juceState{
    [] (LV2_Handle, LV2_State_Store_Function, LV2_State_Handle, uint32_t, const LV2_Feature* const*)
    { return answer (LV2_STATE_SUCCESS); },
    [] (LV2_Handle, LV2_State_Retrieve_Function, LV2_State_Handle, uint32_t, const LV2_Feature* const*)
    { return answer (LV2_STATE_SUCCESS); }
};

const TurtleRecall juceRecall{ [] (const char*) { return answer (0); } };

const LV2UI_Resize juceResize{ nullptr, [] (LV2UI_Feature_Handle, int, int) { return answer (0); } };
const LV2UI_Idle_Interface juceIdle{ [] (LV2UI_Handle) { return answer (0); } };
const LV2_Options_Interface juceOptions{ [] (LV2_Handle, LV2_Options_Option*)
                                         { return answer ((uint32_t) LV2_OPTIONS_SUCCESS); },
                                         [] (LV2_Handle, const LV2_Options_Option*)
                                         { return answer ((uint32_t) LV2_OPTIONS_SUCCESS); } };

const LV2_Descriptor jucePlugin{ pluginUri,
                                 [] (const LV2_Descriptor*, double, const char*, const LV2_Feature* const*)
                                 { return answer<LV2_Handle> (&pluginInstance); },
                                 [] (LV2_Handle, uint32_t, void*) { answer(); },
                                 [] (LV2_Handle) { answer(); },
                                 [] (LV2_Handle, uint32_t)
                                 {
                                     if (juceDoes == Juce::staysInAudioCode)
                                         audioCode();
                                     else
                                         answer();
                                 },
                                 [] (LV2_Handle) { answer(); },
                                 [] (LV2_Handle) { answer(); },
                                 [] (const char* uri) -> const void*
                                 {
                                     if (std::strcmp (uri, LV2_STATE__interface) == 0)
                                         return &juceState;

                                     return std::strcmp (uri, turtleRecallUri) == 0 ? &juceRecall : nullptr;
                                 } };

const LV2UI_Descriptor juceUi{ uiUri,
                               [] (const LV2UI_Descriptor*,
                                   const char*,
                                   const char*,
                                   LV2UI_Write_Function,
                                   LV2UI_Controller,
                                   LV2UI_Widget*,
                                   const LV2_Feature* const*) { return answer<LV2UI_Handle> (&uiInstance); },
                               [] (LV2UI_Handle) { answer(); },
                               [] (LV2UI_Handle, uint32_t, uint32_t, uint32_t, const void*) { answer(); },
                               [] (const char* uri) -> const void*
                               {
                                   if (std::strcmp (uri, LV2_UI__resize) == 0)
                                       return &juceResize;

                                   if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
                                       return &juceIdle;

                                   return std::strcmp (uri, LV2_OPTIONS__interface) == 0 ? &juceOptions
                                                                                         : nullptr;
                               } };
} // namespace

extern "C" const LV2_Descriptor* juceLv2Descriptor (uint32_t index)
{
    return index == 0 ? &jucePlugin : nullptr;
}

extern "C" const LV2UI_Descriptor* juceLv2UiDescriptor (uint32_t index)
{
    return index == 0 ? &juceUi : nullptr;
}

namespace
{
template <typename Interface, typename Descriptor>
const Interface& extension (const Descriptor& descriptor, const char* uri)
{
    const auto* found = static_cast<const Interface*> (descriptor.extension_data (uri));
    EXPECT_NE (found, nullptr) << uri;
    static const Interface none{};
    return found != nullptr ? *found : none;
}

/** Every function of the plug-in's descriptor and of the interfaces it hands out, each with the
    answer it gives on a refusal (0 where there is none). */
std::vector<std::pair<const char*, long>> callEveryPluginFunction (const LV2_Descriptor& plugin)
{
    const auto& state = extension<LV2_State_Interface> (plugin, LV2_STATE__interface);
    const auto& recall = extension<TurtleRecall> (plugin, turtleRecallUri);

    return {
        { "instantiate", (long) (plugin.instantiate (&plugin, 48000.0, "/", nullptr) != nullptr) },
        { "connect_port", (plugin.connect_port (&pluginInstance, 0, nullptr), 0) },
        { "activate", (plugin.activate (&pluginInstance), 0) },
        { "run", (plugin.run (&pluginInstance, 64), 0) },
        { "deactivate", (plugin.deactivate (&pluginInstance), 0) },
        { "cleanup", (plugin.cleanup (&pluginInstance), 0) },
        { "state save", state.save (&pluginInstance, nullptr, nullptr, 0, nullptr) },
        { "state restore", state.restore (&pluginInstance, nullptr, nullptr, 0, nullptr) },
        { "turtle recall", recall.doRecall ("/") },
    };
}

std::vector<std::pair<const char*, long>> callEveryUiFunction (const LV2UI_Descriptor& ui)
{
    const auto& resize = extension<LV2UI_Resize> (ui, LV2_UI__resize);
    const auto& idle = extension<LV2UI_Idle_Interface> (ui, LV2_UI__idleInterface);
    const auto& options = extension<LV2_Options_Interface> (ui, LV2_OPTIONS__interface);
    LV2UI_Widget widget = nullptr;

    return {
        { "instantiate",
          (long) (ui.instantiate (&ui, pluginUri, "/", nullptr, nullptr, &widget, nullptr) != nullptr) },
        { "cleanup", (ui.cleanup (&uiInstance), 0) },
        { "port_event", (ui.port_event (&uiInstance, 0, 0, 0, nullptr), 0) },
        { "resize", resize.ui_resize (&uiInstance, 100, 100) },
        { "idle", idle.idle (&uiInstance) },
        { "options get", (long) options.get (&uiInstance, nullptr) },
        { "options set", (long) options.set (&uiInstance, nullptr) },
    };
}

void expectAnswers (const std::vector<std::pair<const char*, long>>& answers,
                    const std::vector<long>& expected)
{
    ASSERT_EQ (answers.size(), expected.size());

    for (size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ (answers[i].second, expected[i]) << answers[i].first;
}

struct Lv2EntryGuard : ::testing::Test
{
    void SetUp() override
    {
        juceDoes = Juce::answers;
        juceCalls = 0;
    }
};

TEST_F (Lv2EntryGuard, DescribesWhatJuceDescribes)
{
    ASSERT_NE (lv2_descriptor (0), nullptr);
    EXPECT_STREQ (lv2_descriptor (0)->URI, pluginUri);
    EXPECT_EQ (lv2_descriptor (1), nullptr);
    EXPECT_EQ (lv2_descriptor (0)->extension_data ("urn:vantorel:none"), nullptr);

    ASSERT_NE (lv2ui_descriptor (0), nullptr);
    EXPECT_STREQ (lv2ui_descriptor (0)->URI, uiUri);
    EXPECT_EQ (lv2ui_descriptor (1), nullptr);
    EXPECT_EQ (lv2ui_descriptor (0)->extension_data (LV2_UI__noUserResize), nullptr);
}

TEST_F (Lv2EntryGuard, PassesJucesAnswersOn)
{
    expectAnswers (callEveryPluginFunction (*lv2_descriptor (0)),
                   { 1, 0, 0, 0, 0, 0, LV2_STATE_SUCCESS, LV2_STATE_SUCCESS, 0 });
    expectAnswers (callEveryUiFunction (*lv2ui_descriptor (0)),
                   { 1, 0, 0, 0, 0, LV2_OPTIONS_SUCCESS, LV2_OPTIONS_SUCCESS });
    EXPECT_EQ (juceCalls, 16) << "every call reached JUCE's wrapper";
}

// What an exception from JUCE's wrapper ends as: no instance, a refused state, a failed Turtle
// recall or resize, an idle UI that stays open, refused options; nothing done elsewhere.
TEST_F (Lv2EntryGuard, EndsEveryExceptionFromJuceAsARefusal)
{
    juceDoes = Juce::throws;

    expectAnswers (callEveryPluginFunction (*lv2_descriptor (0)),
                   { 0, 0, 0, 0, 0, 0, LV2_STATE_ERR_UNKNOWN, LV2_STATE_ERR_UNKNOWN, 1 });
    expectAnswers (callEveryUiFunction (*lv2ui_descriptor (0)),
                   { 0, 0, 0, 1, 0, LV2_OPTIONS_ERR_UNKNOWN, LV2_OPTIONS_ERR_UNKNOWN });
    EXPECT_EQ (juceCalls, 16) << "every call reached JUCE's wrapper";
}
/** A thread that makes one call into the entry points and records whether it came back. */
struct CallingThread
{
    explicit CallingThread (void (*makeCall)())
        : call (makeCall)
    {
        pthread_create (&thread, nullptr, &CallingThread::run, this);
    }

    void join() { pthread_join (thread, nullptr); }

    static void* run (void* self)
    {
        auto& calling = *static_cast<CallingThread*> (self);
        // As JACK's client library runs its process thread: cancelled at any instruction.
        pthread_setcanceltype (PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
        calling.call();
        pthread_testcancel(); // the host's next cancellation point
        calling.returned = true;
        return nullptr;
    }

    void (*call)();
    pthread_t thread{};
    std::atomic<bool> returned{ false };
};

// A thread may end inside a call (pthread_exit, or a deferred cancel); its unwinding is no
// exception to stop: swallowed, it would abort the process.
TEST_F (Lv2EntryGuard, LetsAThreadThatEndsInsideJuceUnwind)
{
    const auto endsInside = []
    {
        juceDoes = Juce::endsTheThread;

        for (auto* call : { +[] { lv2_descriptor (0)->run (&pluginInstance, 64); },
                            +[]
                            {
                                const auto& state = extension<LV2_State_Interface> (*lv2_descriptor (0),
                                                                                    LV2_STATE__interface);
                                state.restore (&pluginInstance, nullptr, nullptr, 0, nullptr);
                            },
                            +[] { lv2ui_descriptor (0)->port_event (&uiInstance, 0, 0, 0, nullptr); } })
        {
            CallingThread calling (call);
            calling.join();

            if (calling.returned)
                std::exit (1);
        }

        std::exit (0);
    };

    EXPECT_EXIT (endsInside(), ::testing::ExitedWithCode (0), "");
}

// JACK's client library stops its process thread with an asynchronous cancel. The block runs to
// its end, and the thread ends after it, outside the plug-in's audio code.
TEST_F (Lv2EntryGuard, HoldsOffACancelOfTheAudioThreadUntilTheBlockIsDone)
{
    const auto cancelledInsideTheBlock = []
    {
        juceDoes = Juce::staysInAudioCode;
        CallingThread calling ([] { lv2_descriptor (0)->run (&pluginInstance, 64); });

        while (! blockStarted)
            std::this_thread::yield();

        pthread_cancel (calling.thread);
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        blockReleased = true;

        calling.join();
        std::exit (! calling.returned && juceCalls == 1 ? 0 : 1);
    };

    EXPECT_EXIT (cancelledInsideTheBlock(), ::testing::ExitedWithCode (0), "");
}
} // namespace
