/*
 * Stresses the AAX instance from several threads, to be run under a race checker. One thread
 * processes audio while another updates parameters, requests coefficients, runs the idle timer and
 * prepares again. Later tests check that the coefficient packet last posted for field 10 always
 * matches the processor's own packet after a host update or a chunk restore, including when a
 * request arrives while the processor's parameter has the new value but its raw state does not
 * yet.
 */
#include "AaxTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

using namespace qirel_aax_test;
using quorvane::pellorydsp::CoefficientPacket;

// The audio thread processes natively while another thread applies host parameter updates,
// asks for coefficients, runs the idle timer and resets the prepared flag, as a host does.
// Run under ThreadSanitizer.
TEST (AaxThreads, NativeProcessingAlongsideUpdatesCoefficientRequestsAndTheIdleTimer)
{
    auto instance = startedInstance();
    // Reserved ahead of time, so the 256-sample blocks below never prepare again on the audio
    // thread.
    instance->reserveBlockSize (256);
    std::atomic<bool> controlDone { false };
    std::atomic<int> blocksProcessed { 0 };

    std::thread audio ([&]
    {
        auto block = noiseBlock (2, 256, 77);
        // Keeps processing until control work is done and at least 50 blocks have run, so the two
        // threads overlap.
        while (! controlDone.load() || blocksProcessed.load() < 50)
        {
            instance->process (block);
            blocksProcessed.fetch_add (1);
        }
    });

    std::thread control ([&]
    {
        juce::Random random (5);
        for (int i = 0; i < 300; ++i)
        {
            const auto& id = controlIds()[size_t (random.nextInt (int (controlIds().size())))];
            instance->updateParameter (id, random.nextDouble());
            if (i % 3 == 0)
                instance->updateParameter ("MasterBypassID", (i / 3) % 2);
            instance->generateCoefficients();
            instance->timerWakeup();
            if (i % 25 == 0)
            {
                // The host restarts processing: the processor is prepared again on this thread.
                std::int32_t prepared = 0;
                // Writing zero into field 7 every 25 iterations makes the instance prepare again
                // while audio is still running.
                instance->effect().ResetFieldData (7, &prepared, sizeof (prepared));
            }
        }
        controlDone.store (true);
    });

    control.join();
    audio.join();

    EXPECT_GE (blocksProcessed.load(), 50);
    const auto posted = instance->postedPackets();
    ASSERT_FALSE (posted.empty());

    // Searches backwards for the newest post on field 10 and throws if none was made.
    const auto& last = [&]() -> const qirel::host::PostedPacket&
    {
        for (auto it = posted.rbegin(); it != posted.rend(); ++it)
            if (it->field == 10)
                return *it;
        throw std::runtime_error ("no coefficient packet posted");
    }();
    CoefficientPacket packet {};
    ASSERT_EQ (last.bytes.size(), sizeof (packet));
    std::memcpy (&packet, last.bytes.data(), sizeof (packet));
    EXPECT_EQ (packet.magic, CoefficientPacket::magicValue);
    EXPECT_EQ (packet.checksum, quorvane::pellorydsp::computeChecksum (packet));
    // Telemetry must be inactive once the threads are done.
    EXPECT_FALSE (equaliserOf (*instance).dspTelemetryActive.load());
}

//==============================================================================
namespace
{
// The packet the processor would build right now, as raw bytes, for comparison with what was
// posted.
std::vector<std::byte> processorsPacket (const QirelEQAudioProcessor& processor)
{
    CoefficientPacket packet {};
    processor.fillAaxDspCoefficientPacket (packet);
    std::vector<std::byte> bytes (sizeof (packet));
    std::memcpy (bytes.data(), &packet, sizeof (packet));
    return bytes;
}

/** Takes what the host was last posted for the coefficient field, and clears the record. */
void takeLastCoefficientPacket (qirel::host::HostInstance& instance, std::vector<std::byte>& last)
{
    // Keeps the newest field 10 post; if none was made, `last` keeps its previous contents.
    for (const auto& posted : instance.postedPackets())
        if (posted.field == 10)
            last = posted.bytes;
    instance.clearPostedPackets();
}

/** The controls chunk of an instance whose low shelf gain is at the given normalised value. */
qirel::host::SavedChunk controlsChunkWithLowGain (double normalised)
{
    auto source = startedInstance();
    source->updateParameter ("lowGain", normalised);
    // The only chunk that is not the plug-in state chunk is the controls chunk.
    for (auto& chunk : source->saveChunks())
        if (chunk.id != AAXClasses::JuceAAX_Processor::pluginStateChunkID)
            return chunk;
    throw std::runtime_error ("no controls chunk");
}
} // namespace

TEST (AaxThreads, EveryHostUpdateReachesThePacketWhileAnotherThreadRequestsCoefficients)
{
    auto instance = startedInstance();
    const auto& processor = equaliserOf (*instance);
    std::atomic<bool> done { false };
    std::atomic<int> requests { 0 };

    std::thread requester ([&]
    {
        while (! done.load())
        {
            instance->generateCoefficients();
            requests.fetch_add (1);
        }
    });

    std::vector<std::byte> last;
    int stale = 0;
    // The value alternates between 0.8 and 0.2, so every update really changes the packet.
    for (int update = 0; update < 5000; ++update)
    {
        instance->updateParameter ("lowGain", update % 2 == 0 ? 0.8 : 0.2);

        // Two whole requests after the update: the DSP module must have its value by then.
        const auto seen = requests.load();
        // The request counted in `seen` may have begun before the update, but the one after it
        // starts later, so waiting for two covers that case.
        while (requests.load() < seen + 2)
            std::this_thread::yield();

        takeLastCoefficientPacket (*instance, last);
        stale += last != processorsPacket (processor) ? 1 : 0;
    }

    done.store (true);
    requester.join();
    EXPECT_EQ (stale, 0);
}

/** A coefficient request on another thread at the moment the processor's parameter has taken the
    host's value but its state (which the packet reads) has not: the listener added last runs first. */
struct RequestBeforeTheStateHasTheValue final : juce::AudioProcessorParameter::Listener
{
    qirel::host::HostInstance& instance;
    const std::atomic<float>& stateValue;
    float stateValueAtRequest = 0.0f;
    bool requested = false;

    RequestBeforeTheStateHasTheValue (qirel::host::HostInstance& i, const std::atomic<float>& v) : instance (i), stateValue (v) {}

    void parameterValueChanged (int, float) override
    {
        // Acts only on the first change; later callbacks from the same update return at once.
        if (std::exchange (requested, true))
            return;
        stateValueAtRequest = stateValue.load();
        // Runs the request on another thread and joins it, so it finishes inside the parameter
        // change, before the raw state is updated.
        std::thread ([this] { instance.generateCoefficients(); }).join();
    }

    void parameterGestureChanged (int, bool) override {}
};

TEST (AaxThreads, ARequestReplayedBetweenTheHostValueAndTheProcessorsIsFollowedByAFreshPacket)
{
    struct Road { const char* name; std::function<void (qirel::host::HostInstance&)> update; };
    const auto chunk = controlsChunkWithLowGain (0.8);
    const Road roads[] {
        { "host update", [] (qirel::host::HostInstance& instance) { instance.updateParameter ("lowGain", 0.8); } },
        { "controls chunk restore", [&chunk] (qirel::host::HostInstance& instance) { instance.restoreChunk (chunk); } },
    };

    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.name);
        auto instance = startedInstance();
        auto& processor = equaliserOf (*instance);
        auto& lowGain = *processor.parameters.getParameter ("lowGain");
        const auto& stateValue = *processor.parameters.getRawParameterValue ("lowGain");
        const auto before = stateValue.load();
        instance->generateCoefficients();

        RequestBeforeTheStateHasTheValue replay (*instance, stateValue);
        lowGain.addListener (&replay);
        road.update (*instance);
        lowGain.removeListener (&replay);
        ASSERT_TRUE (replay.requested);
        // The state still holds the old value, which proves the request ran before the state
        // changed.
        ASSERT_EQ (replay.stateValueAtRequest, before) << "the request did not come in between";

        std::vector<std::byte> last;
        // Drains the posts from the update itself, then a fresh request must post a packet equal
        // to the processor's current one.
        takeLastCoefficientPacket (*instance, last);
        instance->generateCoefficients();
        takeLastCoefficientPacket (*instance, last);
        EXPECT_TRUE (last == processorsPacket (processor));
    }
}
