#pragma once

#include "CommandLine.h"
#include "ParameterTable.h"
#include "PluginLoader.h"

#include <functional>
#include <memory>

namespace vantorel::testhost
{

/** One loaded plug-in with its parameter table, set up from the common options: the state of
    --state-in restored and every --set applied. */
class HostSession
{
public:
    explicit HostSession (const Options& options);
    ~HostSession();

    LoadedPlugin& plugin() noexcept { return loaded; }
    const ParameterTable& parameters() const noexcept { return *table; }

    /** Prepares, runs one silent block so that every format has reported its latency and
        parameter values, and releases again; returns the latency in samples. */
    int settle (const std::function<void()>& afterPreparing = nullptr);

    /** JSON: name, format, latency, parameters and accepted bus layouts. */
    juce::var describe();

private:
    void applySettings();
    void applySettingsNow();

    const Options& options;
    PluginLoader loader;
    LoadedPlugin loaded;
    std::unique_ptr<ParameterTable> table;
};

} // namespace vantorel::testhost
