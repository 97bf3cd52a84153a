#pragma once

#include <juce_core/juce_core.h>

namespace vantorel::test
{

/** Collects what JUCE logs while it is installed (a forced thread stop writes a line there). */
class RecordingLogger : public juce::Logger
{
public:
    RecordingLogger() { juce::Logger::setCurrentLogger (this); }
    ~RecordingLogger() override { juce::Logger::setCurrentLogger (nullptr); }

    juce::StringArray messages() const
    {
        const juce::ScopedLock sl (lock);
        return logged;
    }

private:
    void logMessage (const juce::String& message) override
    {
        const juce::ScopedLock sl (lock);
        logged.add (message);
    }

    juce::CriticalSection lock;
    juce::StringArray logged;
};

} // namespace vantorel::test
