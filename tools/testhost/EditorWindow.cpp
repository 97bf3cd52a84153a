#include "EditorWindow.h"

#include "HostError.h"
#include "MessagePump.h"
#include "Preparation.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace vantorel::testhost
{
namespace
{
constexpr int showTimeoutMs = 15000;
constexpr int pollMs = 10;
constexpr double toneHz = 440.0;
constexpr float toneAmplitude = 0.25f;

/** The host's audio thread while the editor is tested: a tone, block after block, paced
    roughly at real time. */
class ToneFeeder
{
public:
    ToneFeeder (juce::AudioPluginInstance& p, double rate, int block)
        : instance (p), sampleRate (rate), blockSize (block)
    {
        thread = std::thread ([this] { run(); });
    }

    ~ToneFeeder()
    {
        running = false;
        thread.join();
    }

private:
    void run()
    {
        const auto channels = std::max (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (std::max (channels, 1), blockSize);
        juce::MidiBuffer midi;
        const auto step = juce::MathConstants<double>::twoPi * toneHz / sampleRate;
        const auto blockMs = std::max (1, (int) (1000.0 * blockSize / sampleRate));
        double phase = 0.0;

        while (running)
        {
            for (int i = 0; i < blockSize; ++i, phase += step)
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    buffer.setSample (ch, i, toneAmplitude * (float) std::sin (phase));

            instance.processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (blockMs));
        }
    }

    juce::AudioPluginInstance& instance;
    const double sampleRate;
    const int blockSize;
    std::atomic<bool> running { true };
    std::thread thread;
};

/** Counts the times a component changes size while it watches. */
class SizeChangeCounter : private juce::ComponentListener
{
public:
    explicit SizeChangeCounter (juce::Component& c) : component (c) { component.addComponentListener (this); }
    ~SizeChangeCounter() override { component.removeComponentListener (this); }

    int getCount() const noexcept { return count; }

private:
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override { count += wasResized ? 1 : 0; }

    juce::Component& component;
    int count = 0;
};

bool deliverUntilShowing (juce::Component& editor)
{
    for (int waited = 0; waited < showTimeoutMs; waited += pollMs)
    {
        if (editor.isShowing())
            return true;

        deliverMessagesFor (pollMs);
    }

    return editor.isShowing();
}

/** Takes the editor out of its window and deletes it. JUCE's embedding of an X11 editor
    answers a move or resize of the embedded window later, through a message that holds a plain
    pointer to the embedding: such a message delivered after the editor is gone crashes the
    host. So every message waiting is delivered while the editor still exists; the events that
    post them are only handled while messages are delivered, so none can be posted between the
    last delivery and the deletion. */
void closeEditor (juce::DocumentWindow& window, std::unique_ptr<juce::AudioProcessorEditor> editor)
{
    window.clearContentComponent();
    deliverPendingMessages();
    editor.reset();
    deliverPendingMessages();
}
} // namespace

void showEditor (LoadedPlugin& plugin, const Options& options, std::ostream& out)
{
    auto& instance = *plugin.instance;

    if (! instance.hasEditor())
        throw HostError (ExitCode::loadFailed, "the plug-in has no editor");

    // Without a display JUCE's embedding of a hosted editor crashes: refuse instead.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        throw HostError (ExitCode::loadFailed, "no display to open the editor on");

    const auto sampleRate = options.sampleRate.value_or (defaultSampleRateHz);
    prepareInstance (plugin, sampleRate, options.blockSize);

    int width = 0, height = 0, shown = 0, resized = 0;

    {
        const ToneFeeder feeder (instance, sampleRate, options.blockSize);

        for (int cycle = 0; cycle < options.editorCycles; ++cycle)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditor());

            if (editor == nullptr)
                throw HostError (ExitCode::loadFailed, "the plug-in made no editor");

            // As hosts do, the editor goes inside a window of the host's (JUCE's embedding of a
            // hosted editor fails when the editor itself is made the top-level window). The
            // window goes on the desktop only once it holds the editor: a window already there
            // is shown at once when it switches to the native title bar, at its smallest size,
            // and a window manager that answers late gives the editor that size for a while.
            juce::DocumentWindow window ("Editor", juce::Colours::black, 0, false);
            window.setUsingNativeTitleBar (true);
            window.setContentNonOwned (editor.get(), true);
            window.addToDesktop();

            {
                const SizeChangeCounter sizeChanges (*editor);
                window.setVisible (true);
                shown += deliverUntilShowing (*editor) ? 1 : 0;
                deliverMessagesFor (options.editorOpenMs);
                resized += sizeChanges.getCount();
            }

            width = editor->getWidth();
            height = editor->getHeight();
            closeEditor (window, std::move (editor));
        }
    }

    instance.releaseResources();

    auto* result = new juce::DynamicObject();
    result->setProperty ("cycles", options.editorCycles);
    result->setProperty ("shown", shown);
    result->setProperty ("width", width);
    result->setProperty ("height", height);
    result->setProperty ("resized", resized);
    out << juce::JSON::toString (juce::var (result), true) << std::endl;
}

} // namespace vantorel::testhost
