#include "cli/Commands.h"

#include "cli/Arguments.h"
#include "cli/CommandInstance.h"
#include "cli/ParameterSettings.h"
#include "pellorydsp/CoefficientPacket.h"

#include <algorithm>
#include <cstring>

namespace qirel::cli
{
namespace
{
struct PacketOptions
{
    double rate = defaultRate;
    std::vector<Setting> settings;
};

PacketOptions parsePacketOptions (const std::vector<std::string>& arguments)
{
    PacketOptions options;
    OptionReader reader (arguments, { "--rate", "--set" });
    std::string option, value;
    while (reader.next (option, value))
    {
        if (option == "--rate") options.rate = parseRate (value);
        else options.settings.push_back (parseSetting (value));
    }
    return options;
}

juce::var packetJson (const std::vector<std::byte>& bytes, double rate)
{
    using quorvane::pellorydsp::CoefficientPacket;
    CoefficientPacket packet {};
    std::memcpy (&packet, bytes.data(), std::min (bytes.size(), sizeof (packet)));

    juce::Array<juce::var> bands, sections;
    for (const auto on : packet.bandOn)
        bands.add (int (on));
    for (const auto& section : packet.sections)
    {
        juce::Array<juce::var> coefficients;
        for (const auto value : section)
            coefficients.add (double (value));
        sections.add (coefficients);
    }

    auto* object = new juce::DynamicObject();
    object->setProperty ("sampleRate", rate);
    object->setProperty ("field", 10);
    object->setProperty ("size", int (bytes.size()));
    object->setProperty ("magic", juce::String (host::fourCharText (packet.magic)));
    object->setProperty ("bypass", int (packet.bypass));
    object->setProperty ("phase", int (packet.phase));
    object->setProperty ("filtersOn", int (packet.filtersOn));
    object->setProperty ("highPassOn", int (packet.highPassOn));
    object->setProperty ("lowPassOn", int (packet.lowPassOn));
    object->setProperty ("eqOn", int (packet.eqOn));
    object->setProperty ("bandOn", bands);
    object->setProperty ("inputGain", double (packet.inputGain));
    object->setProperty ("outputGain", double (packet.outputGain));
    object->setProperty ("sections", sections);
    object->setProperty ("checksum", "0x" + juce::String::toHexString (int (packet.checksum)).paddedLeft ('0', 8));
    object->setProperty ("checksumValid", packet.checksum == quorvane::pellorydsp::computeChecksum (packet));
    object->setProperty ("bytes", juce::String::toHexString (bytes.data(), int (bytes.size()), 0));
    return object;
}
} // namespace

int packet (const std::vector<std::string>& arguments, std::ostream& out)
{
    const auto options = parsePacketOptions (arguments);
    const auto registration = host::registerPlugin();
    auto instance = startInstance (describedEffect (registration), options.rate, 2);
    applySettings (*instance, options.settings);

    instance->clearPostedPackets();
    instance->generateCoefficients();
    const host::PostedPacket* coefficients = nullptr;
    const auto posted = instance->postedPackets();
    for (const auto& candidate : posted)
        if (candidate.field == 10)
            coefficients = &candidate;
    if (coefficients == nullptr)
        throw std::runtime_error ("the host received no coefficient packet");

    out << juce::JSON::toString (packetJson (coefficients->bytes, options.rate)) << "\n";
    return 0;
}

CommandHelp packetHelp()
{
    return { "qirel-host packet [--rate HZ] [--set ID=VALUE]...\n",
             "Prints, as JSON, the coefficient packet the plug-in sends its DSP for the settings.",
             { { "--rate HZ", rateText() + " (default: " + formatNumber (defaultRate) + ")" },
               { "--set ID=VALUE", setOptionText } },
             true };
}
} // namespace qirel::cli
