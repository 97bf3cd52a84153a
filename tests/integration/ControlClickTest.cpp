// Every control of every product turned under a steady sine, as a user turns it while a track
// plays, through the built plug-ins of both formats: no change may click. The parameters and
// their rows come from the plug-ins' own listing, so a new control is judged as soon as it
// exists.
//
// A change clicks when the output's sample-to-sample step around it is larger than the steady
// tone's own steepest step (support/ClickRatio.h): a change that glides or crossfades stays near
// 1, a step in gain, timbre or delay adds its size. Every choice goes from its usual row to each
// other row and back, every continuous control from its minimum to its maximum and back, three
// times each, in one render per control with the changes spaced so that no change's windows
// reach into the next one's. Each product runs at its defaults and once more under held settings
// where the same kinds of control step.

#include "support/ClickRatio.h"
#include "support/ParameterListing.h"
#include "support/ProductBinaries.h"
#include "support/Render.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

namespace vantorel::integration
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr double toneHz = 440.0;
constexpr float minus6Db = 0.5f;
constexpr double largestClickRatio = 2.5;
constexpr int settleSamples = 48000; // before the first change: detectors, echoes and level match settle
// Each change is made three times, 218 and a sixth periods of the tone apart (just under 0.5 s):
// its turns, either way, fall on the tone at 0, 60 and 120 degrees, so that a step in gain shows
// at one of them however it hides at a zero crossing, and a state that a control leaves frozen
// while off comes back out of step with the tone, as it mostly does in a session.
constexpr int spacingSamples = 23800;
constexpr double spacingPeriods = 218.0 + 1.0 / 6.0;
constexpr int turnsPerChange = 3;

enum class Context
{
    defaults,
    held
};

/** A setting held while other controls change: a choice's row, or a continuous control's
    value as a share of its range (the formats list some in other units: the Echo's LV2 build
    gives its percentages from 0 to 1). */
struct Setting
{
    std::string id;
    std::string row;
    double shareOfRange = 0.0;

    /** The value for the test host, in the units the listing gives the parameter. */
    std::string valueFor (const juce::var& parameter) const
    {
        if (! row.empty())
            return row;

        const auto minimum = (double) parameter["min"], maximum = (double) parameter["max"];
        return juce::String (minimum + shareOfRange * (maximum - minimum)).toStdString();
    }
};

Setting heldRow (const char* id, const char* text)
{
    return { id, text };
}

Setting heldShare (const char* id, double ofRange)
{
    return { id, {}, ofRange };
}

/** Settings held in the second context, under which the same kinds of control step: the Machine
    with its wow and flutter on, a hot preamp and a vintage tape; the Compressor half wet, driven
    hot and bright; the Echo fully wet with long feedback, four heads and full wow. */
const std::map<std::string, std::vector<Setting>> heldSettings {
    { "Machine", { heldRow ("wowflutter", "Warble"), heldRow ("preamp", "Hot"), heldRow ("character", "Vintage Warm") } },
    { "Compressor", { heldShare ("compmix", 0.5), heldRow ("comppreamp", "Hot"), heldRow ("compair", "Bright") } },
    { "Echo", { heldShare ("echomix", 1.0), heldShare ("echofeedback", 0.9), heldRow ("echoheads", "Quad"), heldShare ("echowow", 1.0) } },
};

/** Controls not judged: the Echo's time and sync glide the delay, a pitch bend by design, and
    the Compressor's answer to an Input jump is its attack some 40 ms later, the compressor at
    work. */
const std::set<std::pair<std::string, std::string>> notJudged {
    { "Echo", "echotime" }, { "Echo", "echosync" }, { "Compressor", "input" }
};

/** Controls judged once more at the defaults with another setting: the Machine's tape speed with
    its wow and flutter on. */
const std::map<std::string, std::vector<std::pair<std::string, Setting>>> extraWalks {
    { "Machine", { { "speed", heldRow ("wowflutter", "Wobble") } } },
};

/** Whose changes a background thread builds in wall-clock time: rendered offline, where the
    Machine builds a new oversampling before the next block, so that its hand-over lands in the
    change's window as it does for a host that plays in real time, not whenever a render running
    far faster than that reaches the builder's settle time. */
const std::set<std::pair<std::string, std::string>> builtInTheBackground { { "Machine", "oversample" } };

/** One control's render: the settings it starts from and its changes. */
struct Walk
{
    std::string name;
    std::vector<std::string> arguments; ///< --set and --set-at for the test host
    std::vector<int> changeAt;
    std::vector<std::string> changeNames; ///< "Off to Bright"
};

/** A value for the test host and the name a failure gives it. */
struct Value
{
    std::string forHost, name;
};

/** Every other row from the row it rests on and back for a choice (a switch too), the minimum to
    the maximum and back for a continuous control, each turnsPerChange times. A choice rests on
    its held row, if the context holds it, else on its default. */
Walk walkOf (const juce::var& listing, const juce::var& parameter, const std::vector<Setting>& held)
{
    const auto id = parameter["id"].toString().toStdString();
    const auto choices = choicesOf (parameter);
    Walk walk { parameter["name"].toString().toStdString(), {}, {}, {} };

    for (const auto& setting : held)
        if (setting.id != id)
            walk.arguments.insert (walk.arguments.end(),
                                   { "--set", setting.id + "=" + setting.valueFor (parameterById (listing, setting.id)) });

    Value rest;
    std::vector<Value> others;

    if (choices.empty())
    {
        const auto minimum = juce::String ((double) parameter["min"]).toStdString();
        const auto maximum = juce::String ((double) parameter["max"]).toStdString();
        rest = { minimum, minimum };
        others = { { maximum, maximum } };
    }
    else
    {
        auto home = (int) (double) parameter["default"];

        for (const auto& setting : held)
            if (setting.id == id)
                home = (int) (std::find (choices.begin(), choices.end(), setting.row) - choices.begin());

        for (int row = 0; row < (int) choices.size(); ++row)
            (row == home ? rest : others.emplace_back()) = { std::to_string (row), choices[(size_t) row] };
    }

    walk.arguments.insert (walk.arguments.end(), { "--set", id + "=" + rest.forHost });
    auto at = settleSamples;

    for (const auto& other : others)
        for (int turn = 0; turn < turnsPerChange; ++turn)
            for (const auto& [from, to] : { std::pair { rest, other }, std::pair { other, rest } })
            {
                walk.arguments.insert (walk.arguments.end(), { "--set-at", std::to_string (at) + ":" + id + "=" + to.forHost });
                walk.changeAt.push_back (at);
                walk.changeNames.push_back (from.name + " to " + to.name);
                at += spacingSamples;
            }

    return walk;
}

std::string ratioText (double ratio)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.2f", ratio);
    return text;
}

class ControlClick : public ::testing::TestWithParam<std::tuple<ProductBinary, Context>>
{
protected:
    /** Renders a walk and adds each change whose click ratio is too large at any turn to
        `offending`; returns how many changes it judged. */
    int judge (const ProductBinary& plugin, const std::string& id, const Walk& walk, const std::string& with,
               std::vector<std::string>& offending)
    {
        auto arguments = walk.arguments;
        if (builtInTheBackground.count ({ plugin.product, id }) > 0)
            arguments.push_back ("--offline");

        const auto length = walk.changeAt.back() + spacingSamples;
        const auto rendered = renderThrough (plugin.binary, makeSine (2, length, sampleRate, toneHz, minus6Db),
                                             sampleRate, arguments, scratch);
        EXPECT_EQ (rendered.process.exitCode, 0) << id << ": " << describe (rendered.process);
        EXPECT_EQ (rendered.output.getNumSamples(), length) << id;

        if (rendered.output.getNumSamples() != length)
            return 0;

        // One line per change that clicks at any of its turns, with every turn's ratio.
        std::vector<std::pair<std::string, std::vector<double>>> ratiosOfChange;

        for (size_t k = 0; k < walk.changeAt.size(); ++k)
        {
            const auto& name = walk.changeNames[k];
            auto same = std::find_if (ratiosOfChange.begin(), ratiosOfChange.end(),
                                      [&] (const auto& entry) { return entry.first == name; });
            if (same == ratiosOfChange.end())
                same = ratiosOfChange.insert (same, { name, {} });

            same->second.push_back (clickRatio (rendered.output, walk.changeAt[k], sampleRate));
        }

        for (const auto& [name, ratios] : ratiosOfChange)
            if (std::any_of (ratios.begin(), ratios.end(), [] (double r) { return ! (r <= largestClickRatio); }))
            {
                std::string line = walk.name + with + ", " + name + ":";
                for (const auto ratio : ratios)
                    line += " " + ratioText (ratio);
                offending.push_back (line);
            }

        return (int) walk.changeAt.size();
    }

    ScratchFolder scratch;
};

TEST_P (ControlClick, NoControlStepsTheOutput)
{
    ASSERT_GE (spacingSamples, clickWindowsSpan (sampleRate));
    ASSERT_DOUBLE_EQ (spacingSamples * toneHz / sampleRate, spacingPeriods);
    ASSERT_GE (settleSamples, clickWindowsSpan (sampleRate));

    const auto& [plugin, context] = GetParam();
    const auto listing = runTestHostForJson ({ "list", plugin.binary.path });
    const auto* parameters = listing["parameters"].getArray();
    ASSERT_NE (parameters, nullptr);

    const auto held = context == Context::held ? heldSettings.at (plugin.product) : std::vector<Setting> {};

    for (const auto& setting : held)
    {
        const auto parameter = parameterById (listing, setting.id);
        const auto choices = choicesOf (parameter);
        ASSERT_TRUE (parameter.isObject()) << setting.id;
        ASSERT_EQ (choices.empty(), setting.row.empty()) << setting.id;
        ASSERT_TRUE (choices.empty() || std::count (choices.begin(), choices.end(), setting.row) == 1)
            << setting.id << " has no row " << setting.row;
    }

    std::vector<std::string> offending;
    int judged = 0;

    for (const auto& parameter : *parameters)
    {
        const auto id = parameter["id"].toString().toStdString();

        if (notJudged.count ({ plugin.product, id }) > 0)
            continue;

        judged += judge (plugin, id, walkOf (listing, parameter, held), {}, offending);
    }

    if (context == Context::defaults && extraWalks.count (plugin.product) > 0)
        for (const auto& [id, with] : extraWalks.at (plugin.product))
            judged += judge (plugin, id, walkOf (listing, parameterById (listing, id), { with }),
                             " (" + parameterById (listing, with.id)["name"].toString().toStdString() + " "
                                 + with.row + ")",
                             offending);

    EXPECT_GT (judged, 0);

    std::ostringstream rows;
    for (const auto& row : offending)
        rows << "\n  " << row;

    EXPECT_TRUE (offending.empty()) << offending.size() << " of " << judged / turnsPerChange
                                    << " changes click (a ratio above " << largestClickRatio << " at one of their "
                                    << turnsPerChange << " turns; each turn's ratio):" << rows.str();
}

INSTANTIATE_TEST_SUITE_P (EveryProductBothFormats,
                          ControlClick,
                          ::testing::Combine (::testing::ValuesIn (productBinaries()),
                                              ::testing::Values (Context::defaults, Context::held)),
                          [] (const auto& info) {
                              const auto& plugin = std::get<0> (info.param);
                              return plugin.product + "_" + plugin.binary.format
                                   + (std::get<1> (info.param) == Context::held ? "_Held" : "_Defaults");
                          });

} // namespace
} // namespace vantorel::integration
