/*
 * Replaces every global operator new and delete so that each allocation goes through malloc or
 * posix_memalign and each release through free, and counts allocations made while the calling
 * thread has armed a thread-local flag. AllocationCounter arms that flag and resets the count for
 * its lifetime, and the helpers wrap one processBlock or one coefficient fill in such a scope.
 * Each test first runs a priming call that may refill coefficients and allocate. It then asserts
 * zero allocations across later blocks, parameter changes, the AAX process procedure, spectrum
 * updates and looped playback.
 */
#include <gtest/gtest.h>

#include "AaxTestSupport.h"
#include "EngineFixture.h"
#include "host/LoopedPlayback.h"

#include <atomic>
#include <cstdlib>
#include <new>

using namespace engine_test;

//==============================================================================
// Every global allocation in this test binary goes through malloc, so AddressSanitizer still sees
// it; only allocations on a thread that has armed the counter are counted.
namespace
{
    // Per-thread, so allocations made by other threads while a counter is alive are never counted.
    thread_local bool countingArmed = false;
    // Reset to zero only by the AllocationCounter constructor; it keeps its value after the
    // counter is destroyed.
    thread_local std::size_t allocationCount = 0;

    // Counts the request before it tries malloc, so a failed allocation is still counted once.
    void* allocate (std::size_t size)
    {
        if (countingArmed)
            ++allocationCount;
        // A zero-byte request becomes one byte: operator new must return a non-null pointer for
        // size 0, and malloc (0) may return null, which would otherwise throw here.
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;
        // Throwing on failure is what the throwing operator new forms require; the nothrow forms
        // catch this and return nullptr.
        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        if (countingArmed)
            ++allocationCount;
        // posix_memalign needs an alignment that is a power of two and a multiple of sizeof
        // (void*), so smaller requests are raised; for example 4 becomes 8 where pointers are 8
        // bytes.
        const auto align = std::max (static_cast<std::size_t> (alignment), sizeof (void*));
        void* p = nullptr;
        // posix_memalign returns 0 on success. A size of 0 is replaced by the alignment so that
        // the result is still a distinct non-null block.
        if (posix_memalign (&p, align, size == 0 ? align : size) == 0)
            return p;
        throw std::bad_alloc();
    }

    /** Counts the allocations the calling thread makes while it lives. */
    struct AllocationCounter
    {
        // Resets before arming, so count() reports only this scope's allocations. Nesting two
        // counters on one thread shares the same count, and the inner destructor disarms the outer
        // one.
        AllocationCounter()  { allocationCount = 0; countingArmed = true; }
        ~AllocationCounter() { countingArmed = false; }
        std::size_t count() const { return allocationCount; }
    };
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
// Allocations made through the nothrow forms are counted just as the throwing forms are.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { try { return allocateAligned (size, a); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { try { return allocateAligned (size, a); } catch (...) { return nullptr; } }
// Each delete form frees with free, matching both malloc and posix_memalign; size and alignment
// arguments are ignored, and releases are never counted.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }

namespace
{

// The MidiBuffer is built before the counter, so only allocations made inside processBlock are
// counted; the buffer is processed in place.
std::size_t allocationsOfBlock (QirelEQAudioProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    AllocationCounter counter;
    p.processBlock (buffer, midi);
    return counter.count();
}

// The packet is constructed outside the counted scope, so only the fill itself is measured.
std::size_t allocationsOfFill (const QirelEQAudioProcessor& p)
{
    CoefficientPacket packet;
    AllocationCounter counter;
    p.fillAaxDspCoefficientPacket (packet);
    return counter.count();
}

} // namespace

// Checks the counter itself: new int and make_unique of a double array are one allocation each,
// and the delete adds nothing, so the count is 2.
TEST (RealTimeSafety, CounterSeesAllocations)
{
    AllocationCounter counter;
    auto* p = new int (3);
    delete p;
    auto q = std::make_unique<double[]> (8);
    EXPECT_EQ (counter.count(), 2u);
}

TEST (RealTimeSafety, BlocksWithoutARefillAllocateNothing)
{
    struct Case { const char* name; int channels; int samples; std::vector<std::pair<std::string, float>> settings; };
    const Case cases[] = {
        { "defaults", 2, 512, {} },
        { "all sections in", 2, 512, { { "filtersOn", 1 }, { "highPassOn", 1 }, { "lowPassOn", 1 }, { "eqOn", 1 },
                                       { "lowOn", 1 }, { "lowMidOn", 1 }, { "mid1On", 1 }, { "mid2On", 1 },
                                       { "highMidOn", 1 }, { "highOn", 1 }, { "mid1Gain", 6 } } },
        { "some sections, bypass", 2, 300, { { "eqOn", 1 }, { "lowOn", 1 }, { "highOn", 1 }, { "bypass", 1 } } },
        { "mono, phase", 1, 512, { { "eqOn", 1 }, { "mid2On", 1 }, { "phase", 1 } } },
        { "four channels", 4, 256, { { "eqOn", 1 }, { "mid2On", 1 } } },
        { "zero samples", 2, 0, { { "eqOn", 1 }, { "mid2On", 1 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PreparedProcessor fixture;
        auto& p = fixture.processor;
        p.analyserEnabled.store (true);
        set (p, c.settings);

        // The priming block has at least one sample, so in the "zero samples" case the priming
        // block has 1 sample while the 20 counted blocks have 0.
        auto first = noise (c.channels, std::max (c.samples, 1), 1);
        // The count is discarded because this first block may refill coefficients and allocate.
        allocationsOfBlock (p, first); // the refill

        // Then fading, gliding and steady blocks with no parameter change.
        for (int block = 0; block < 20; ++block)
        {
            // Each block gets its own seed, and its buffer is built before allocationsOfBlock arms
            // the counter.
            auto buffer = noise (c.channels, c.samples, static_cast<std::uint32_t> (block));
            EXPECT_EQ (allocationsOfBlock (p, buffer), 0u) << "block " << block;
        }
    }
}

TEST (RealTimeSafety, BlocksWithARefillAllocateNothing)
{
    PreparedProcessor fixture;
    auto& p = fixture.processor;
    p.analyserEnabled.store (true);
    set (p, { { "eqOn", 1 }, { "mid1On", 1 } });
    auto buffer = noise (2, 512, 1);
    allocationsOfBlock (p, buffer);

    // A fill requested right after the priming block, with no parameter changed, must not
    // allocate.
    EXPECT_EQ (allocationsOfFill (p), 0u);

    struct Change { const char* id; float value; };
    const Change changes[] = { { "mid1Gain", 5 }, { "mid1On", 0 }, { "bypass", 1 }, { "outputGain", -3 },
                               { "highPass", 300 }, { "lowPass", 3000 }, { "highGain", -7 }, { "mid2Q", 5 } };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.id);
        // Each change is applied before its block, so every counted block here processes the new
        // setting.
        set (p, change.id, change.value);
        auto block = noise (2, 512, 2);
        EXPECT_EQ (allocationsOfBlock (p, block), 0u);
    }

    // A refill that finds nothing new allocates nothing either.
    p.coefficientsDirty.store (true);
    auto block = noise (2, 512, 3);
    EXPECT_EQ (allocationsOfBlock (p, block), 0u);
}

TEST (RealTimeSafety, NativeProcessProcedureAllocatesNothingBetweenParameterChanges)
{
    using namespace qirel_aax_test;

    struct Case { const char* name; bool masterBypass; };
    const Case cases[] = { { "processing", false }, { "master bypass on", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto instance = startedInstance();
        // Reserves room for blocks of 1024 samples, more than the 512-sample blocks processed
        // here.
        instance->reserveBlockSize (1024);
        automateAudibleSettings (*instance);
        instance->updateParameter (AAXClasses::JuceAAX_Processor::masterBypassID, c.masterBypass ? 1.0 : 0.0);
        // Coefficients are generated before the first process call, which the comment below says
        // delivers the posted packets.
        instance->generateCoefficients();

        auto first = noiseBlock (instance->numChannels(), 512, 1);
        instance->process (first); // delivers the posted packets and refills

        for (int block = 0; block < 10; ++block)
        {
            auto buffer = noiseBlock (instance->numChannels(), 512, block + 2);
            // Only process is counted; noiseBlock builds the buffer before the counter is armed.
            AllocationCounter counter;
            instance->process (buffer);
            EXPECT_EQ (counter.count(), 0u) << "block " << block;
        }
    }
}

//==============================================================================
#include "DisplayProbe.h"

TEST (RealTimeSafety, SpectrumUpdatesAllocateNothing)
{
    display_test::DisplayFixture fixture;
    auto& p = fixture.processor;
    p.setRateAndBufferSizeDetails (48000.0, 512);
    const auto ring = noise (1, QirelEQAudioProcessor::analyserSize, 4);
    for (int n = 0; n < QirelEQAudioProcessor::analyserSize; ++n)
        p.analyserFifo[static_cast<size_t> (n)].store (ring.getSample (0, n));
    // Puts the write position away from slot 0, so the read starts somewhere other than the ring's
    // start.
    p.analyserWritePosition.store (777);

    struct Case { const char* name; bool telemetry; };
    // With dspTelemetryActive false the display analyses the ring. With it true the levels follow
    // the decay path instead, so both paths are checked.
    for (const auto& c : { Case { "analysis", false }, Case { "decay", true } })
    {
        SCOPED_TRACE (c.name);
        p.dspTelemetryActive.store (c.telemetry);
        for (int update = 0; update < 3; ++update)
        {
            AllocationCounter counter;
            fixture.display.updateSpectrum();
            EXPECT_EQ (counter.count(), 0u) << "update " << update;
        }
    }
}

TEST (RealTimeSafety, LoopedPlaybackAllocatesNothingAcrossTheLoopsEnd)
{
    using namespace qirel_aax_test;

    // A source shorter than a block wraps inside blocks; an empty one plays silence.
    struct Case { const char* name; int sourceSamples; };
    const Case cases[] = { { "short source", 700 }, { "empty source", 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto instance = startedInstance();
        automateAudibleSettings (*instance);
        instance->generateCoefficients();
        const auto source = noiseBlock (instance->numChannels(), c.sourceSamples, 3);
        // Plays the source at 48 kHz in blocks of 512 samples.
        qirel::host::LoopedPlayback playback (*instance, source, 48000.0, 512);
        playback.playBlock(); // delivers the posted packets and refills

        for (int block = 0; block < 10; ++block)
        {
            AllocationCounter counter;
            playback.playBlock();
            EXPECT_EQ (counter.count(), 0u) << "block " << block;
        }
        // One priming block plus ten counted blocks gives 11 × 512 = 5632 samples played, even
        // when the source is empty.
        EXPECT_EQ (playback.samplesPlayed(), 11 * 512);
    }
}
