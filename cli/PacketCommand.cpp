/*
 * Implements the packet command: it starts a plug-in instance at the requested rate, applies the
 * --set settings, asks for coefficients and prints the coefficient packet the host received as one
 * JSON object. The packet's bytes are copied into a CoefficientPacket, and each switch, gain,
 * section and checksum is reported beside the raw bytes in hex. Settings must be applied before
 * generateCoefficients, and posted packets cleared before it, so that the packet reflects them.
 */
#include "cli/Commands.h"

#include "cli/Arguments.h"
#include "cli/CommandInstance.h"
#include "cli/ParameterSettings.h"
#include "pellorydsp/CoefficientPacket.h"
#include "plugin/EditorTables.h"
#include "plugin/SectionDesigns.h"

#include <algorithm>
#include <array>
#include <cmath>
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
    // Each --set is kept in command-line order, while a later --rate replaces an earlier one.
    OptionReader reader (arguments, { "--rate", "--set" });
    std::string option, value;
    while (reader.next (option, value))
    {
        if (option == "--rate") options.rate = parseRate (value);
        else options.settings.push_back (parseSetting (value));
    }
    return options;
}

using quorvane::pellorydsp::CoefficientPacket;

/** The packet's sections in their order: the band as the window names it, and the filter. */
constexpr std::array<std::pair<const char*, const char*>, CoefficientPacket::numSections> sectionNames { {
    { "LOW CUT", "high-pass" }, { "HIGH CUT", "low-pass" }, { "LOW", "low shelf" }, { "LOW MID", "peak" },
    { "MID 1", "peak" }, { "MID 2", "peak" }, { "HIGH MID", "peak" }, { "HIGH", "high shelf" },
} };

/** A section's five values in their order, for y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]. */
constexpr std::array<const char*, CoefficientPacket::coefficientsPerSection> coefficientNames { "b0", "b1", "b2", "a1", "a2" };

/** Whether the packet's switches put the section in the audio's path, as the engine reads them. */
bool switchedIn (const CoefficientPacket& packet, size_t section)
{
    // Sections 0 and 1 are the cut filters; the rest map to bands from 0, so section 4 (MID 1)
    // reads bandOn[2].
    if (section < 2)
        return packet.filtersOn != 0 && (section == 0 ? packet.highPassOn : packet.lowPassOn) != 0;
    return packet.eqOn != 0 && packet.bandOn[section - 2] != 0;
}

juce::var sectionJson (const CoefficientPacket& packet, size_t section)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("band", juce::String (sectionNames[section].first));
    object->setProperty ("filter", juce::String (sectionNames[section].second));
    object->setProperty ("switchedIn", switchedIn (packet, section));
    for (size_t i = 0; i < coefficientNames.size(); ++i)
        object->setProperty (coefficientNames[i], double (packet.sections[section][i]));
    return object;
}

/** A linear gain as --set takes it, in dB to the nearest thousandth; the conversion back from the
    float the packet holds is not exact. */
double decibels (float gain)
{
    // Rounding hides float error: a gain whose dB comes out as 5.9999997 gives round(5999.9997) =
    // 6000, reported as 6.
    return std::round (double (quorvane::gainToDecibels (gain)) * 1000.0) / 1000.0;
}

juce::var packetJson (const std::vector<std::byte>& bytes, double rate)
{
    CoefficientPacket packet {};
    // The packet is zeroed first, so a posting shorter than the struct leaves its missing fields
    // at zero, and a longer one has only sizeof(packet) bytes read.
    std::memcpy (&packet, bytes.data(), std::min (bytes.size(), sizeof (packet)));

    auto* bands = new juce::DynamicObject();
    for (size_t band = 0; band < quorvane::editor::bandOnIds.size(); ++band)
        bands->setProperty (quorvane::editor::bandOnIds[band], int (packet.bandOn[band]));
    juce::Array<juce::var> sections;
    for (size_t section = 0; section < sectionNames.size(); ++section)
        sections.add (sectionJson (packet, section));

    auto* object = new juce::DynamicObject();
    object->setProperty ("sampleRate", rate);
    // The same field number the command uses to pick the coefficient packet out of the posted
    // ones.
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
    object->setProperty ("inputGainDb", decibels (packet.inputGain));
    object->setProperty ("outputGain", double (packet.outputGain));
    object->setProperty ("outputGainDb", decibels (packet.outputGain));
    object->setProperty ("sections", sections);
    // Padded to eight hex digits, so a checksum of 0x1A2B shows as 0x00001a2b.
    object->setProperty ("checksum", "0x" + juce::String::toHexString (int (packet.checksum)).paddedLeft ('0', 8));
    // Recomputed from the copied packet, so a truncated or altered posting shows as invalid.
    object->setProperty ("checksumValid", packet.checksum == quorvane::pellorydsp::computeChecksum (packet));
    // A group size of 0 puts no separators between the bytes.
    object->setProperty ("bytes", juce::String::toHexString (bytes.data(), int (bytes.size()), 0));
    return object;
}
} // namespace

int packet (const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    const auto options = parsePacketOptions (arguments);
    const auto registration = host::registerPlugin();
    auto instance = startInstance (describedEffect (registration), options.rate, 2);
    // Notes about settings that cannot change the sound go to err, leaving out as pure JSON.
    applySettings (*instance, options.settings, err);

    // Clearing first means only packets from this generation are searched.
    instance->clearPostedPackets();
    instance->generateCoefficients();
    const host::PostedPacket* coefficients = nullptr;
    const auto posted = instance->postedPackets();
    // When several coefficient packets arrive, the last one posted wins.
    for (const auto& candidate : posted)
        if (candidate.field == 10)
            coefficients = &candidate;
    if (coefficients == nullptr)
        throw std::runtime_error ("the host received no coefficient packet");

    out << juce::JSON::toString (packetJson (coefficients->bytes, options.rate)) << "\n";
    return 0;
}
} // namespace qirel::cli
