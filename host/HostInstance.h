#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "host/Description.h"
#include "platform/aax/AAX_CEffectGUI.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace qirel::host
{
struct InstanceConfig
{
    double sampleRate = 48000.0;
    AAX_EStemFormat inputFormat = AAX_eStemFormat_Stereo;
    AAX_EStemFormat outputFormat = AAX_eStemFormat_Stereo;
};

struct PostedPacket
{
    AAX_CFieldIndex field = 0;
    std::vector<std::byte> bytes;
};

struct AutomationEvent
{
    enum class Kind { touch, set, release };
    Kind kind = Kind::set;
    std::string parameterID;
    double value = 0.0;
};

struct SavedChunk
{
    AAX_CTypeID id = 0;
    std::vector<std::uint8_t> data;
};

/** One plug-in instance driven as an AAX host drives it: created through the registered
    factory, initialised with this host as its controller and automation, given an algorithm
    context built from its component's fields, and run natively.

    Thread use: process() on one audio thread; parameter updates, coefficient requests and
    the idle timer may come from other threads at the same time. Packets posted to the
    context's ports are delivered at the start of the next process() call. */
class HostInstance final : private AAX_IController,
                           private AAX_IAutomationDelegate,
                           private AAX_IViewContainer
{
public:
    static constexpr int numMeterTaps = 5;

    HostInstance (const EffectRecord& effect, InstanceConfig config);
    ~HostInstance() override;

    HostInstance (const HostInstance&) = delete;
    HostInstance& operator= (const HostInstance&) = delete;

    /** The component chosen for the configuration's stem formats; null when there is none. */
    const ComponentRecord* component() const noexcept { return chosenComponent; }

    /** Attaches this host and runs Initialize; on success builds the algorithm context. */
    AAX_Result initialise();
    /** Asks ResetFieldData for the initial contents of every private field and the meter taps. */
    AAX_Result resetPrivateFields();
    /** initialise() and resetPrivateFields(). */
    AAX_Result start();

    AAX_CEffectParameters& effect() const noexcept { return *effectParameters; }
    const AAX_CParameter* parameter (const std::string& id) const;

    AAX_Result updateParameter (const std::string& id, double normalizedValue);
    AAX_Result generateCoefficients();
    AAX_Result timerWakeup();

    /** Runs the native process procedure over the buffer, in place, in one call. */
    void process (juce::AudioBuffer<float>& buffer);
    /** Makes room for blocks of up to this many samples, so that process() does not allocate. */
    void reserveBlockSize (int numSamples);
    int numChannels() const noexcept { return channels; }

    /** Meter values as the host reports them to the plug-in: the taps after the last native
        block, unless a test set a value the way a DSP module would. */
    void setReportedMeterValue (AAX_CTypeID meterID, float value);
    void setMeterReadFails (AAX_CTypeID meterID, bool fails);
    std::vector<AAX_CTypeID> meterReads() const;
    void clearMeterReads();
    float meterTap (int index) const;

    std::vector<PostedPacket> postedPackets() const;
    void clearPostedPackets();
    std::vector<AutomationEvent> automationEvents() const;
    void clearAutomationEvents();
    std::int32_t reportedLatency() const noexcept { return latency.load(); }

    std::vector<SavedChunk> saveChunks() const;
    AAX_Result restoreChunk (const SavedChunk& chunk);

    /** Field blocks of the algorithm context, for a look at what the plug-in wrote. */
    std::vector<std::byte>* fieldBlock (AAX_CFieldIndex field);

    /** Creates the view through procedure pointer 1 and shows it in this host's container. */
    AAX_Result openView();
    juce::Component* viewComponent() const noexcept { return view; }
    AAX_CEffectGUI* gui() const noexcept { return effectGUI.get(); }
    void closeView();

private:
    // AAX_IController
    AAX_Result GetSampleRate (AAX_CSampleRate* sampleRate) const override;
    AAX_Result GetInputStemFormat (AAX_EStemFormat* format) const override;
    AAX_Result GetOutputStemFormat (AAX_EStemFormat* format) const override;
    AAX_Result SetSignalLatency (std::int32_t samples) override;
    AAX_Result PostPacket (AAX_CFieldIndex field, const void* data, std::uint32_t size) override;
    AAX_Result GetCurrentMeterValue (AAX_CTypeID meterID, float* value) const override;

    // AAX_IAutomationDelegate
    AAX_Result TouchParameter (AAX_CParamID parameterID) override;
    AAX_Result ReleaseParameter (AAX_CParamID parameterID) override;
    AAX_Result PostSetValueRequest (AAX_CParamID parameterID, double normalizedValue) override;

    // AAX_IViewContainer
    void SetView (void* nativeView) override;

    void buildContext();
    void deliverPendingPackets();
    void publishMeterTaps();
    int meterIndex (AAX_CTypeID meterID) const;

    const EffectRecord& effectRecord;
    InstanceConfig config;
    const ComponentRecord* chosenComponent = nullptr;
    std::unique_ptr<AAX_CEffectParameters> effectParameters;
    std::unique_ptr<AAX_CEffectGUI> effectGUI;
    juce::Component* view = nullptr;
    int channels = 0;

    // The algorithm context and the blocks its fields point at; owned by the audio thread
    // once processing runs.
    std::array<void*, 12> context {};
    std::map<AAX_CFieldIndex, std::vector<std::byte>> blocks;
    std::vector<float> meterTaps;
    juce::AudioBuffer<float> inputBuffer, outputBuffer;
    std::vector<float*> inputPointers, outputPointers;
    std::int32_t bufferLength = 0;

    mutable std::mutex mutex;   // guards everything below
    std::map<AAX_CFieldIndex, std::vector<std::byte>> pendingPackets;
    std::vector<PostedPacket> posted;
    std::vector<AutomationEvent> automation;
    mutable std::vector<AAX_CTypeID> reads;
    std::array<bool, numMeterTaps> failingReads {};

    std::array<std::atomic<float>, numMeterTaps> reportedMeters {};
    std::atomic<std::int32_t> latency { 0 };
};
} // namespace qirel::host
