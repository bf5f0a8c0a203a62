#include "AaxTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace qirel_aax_test;
using quorvane::pellorydsp::CoefficientPacket;

// The audio thread processes natively while another thread applies host parameter updates,
// asks for coefficients, runs the idle timer and resets the prepared flag, as a host does.
// Run under ThreadSanitizer.
TEST (AaxThreads, NativeProcessingAlongsideUpdatesCoefficientRequestsAndTheIdleTimer)
{
    auto instance = startedInstance();
    instance->reserveBlockSize (256);
    std::atomic<bool> controlDone { false };
    std::atomic<int> blocksProcessed { 0 };

    std::thread audio ([&]
    {
        auto block = noiseBlock (2, 256, 77);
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
    EXPECT_FALSE (equaliserOf (*instance).dspTelemetryActive.load());
}
