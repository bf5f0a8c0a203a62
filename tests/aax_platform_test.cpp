/*
 * Tests the AAX platform pieces one at a time: the packet dispatcher with a recording controller
 * and a fill handler that can fail or call back in, the handler's callback rules, the checked
 * result that traces and throws, and trace sinks that are bound to threads. The dispatcher is
 * initialised with a controller and a parameter manager before packets are registered, and each
 * Dispatch fills and posts only dirty packets.
 */
#include "platform/aax/AAX_CheckedResult.h"
#include "platform/aax/AAX_CPacketDispatcher.h"
#include "platform/aax/AAX_CParameterManager.h"
#include "platform/aax/AAX_Trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <map>
#include <thread>

using ::testing::ElementsAre;

namespace
{
/** Records posts; answers nothing else. */
class PostRecorder : public AAX_IController
{
public:
    // Only PostPacket matters to these tests; the other queries report that they are not
    // implemented.
    AAX_Result GetSampleRate (AAX_CSampleRate*) const override { return AAX_ERROR_UNIMPLEMENTED; }
    AAX_Result GetInputStemFormat (AAX_EStemFormat*) const override { return AAX_ERROR_UNIMPLEMENTED; }
    AAX_Result GetOutputStemFormat (AAX_EStemFormat*) const override { return AAX_ERROR_UNIMPLEMENTED; }
    AAX_Result SetSignalLatency (std::int32_t) override { return AAX_SUCCESS; }
    AAX_Result GetCurrentMeterValue (AAX_CTypeID, float*) const override { return AAX_ERROR_UNIMPLEMENTED; }

    AAX_Result PostPacket (AAX_CFieldIndex field, const void*, std::uint32_t size) override
    {
        // Every post is recorded as field and size, even one that fails.
        posts.emplace_back (field, size);
        const auto failing = failingFields.find (field);
        // Fields listed in failingFields return their configured error; all others succeed.
        return failing != failingFields.end() ? failing->second : AAX_SUCCESS;
    }

    std::vector<std::pair<AAX_CFieldIndex, std::uint32_t>> posts;
    std::map<AAX_CFieldIndex, AAX_Result> failingFields;
};

/** A packet owner whose fill can fail or reach back into the dispatcher. */
struct Filler
{
    AAX_Result result = AAX_SUCCESS;
    AAX_CPacketDispatcher* reenter = nullptr;
    int calls = 0;

    AAX_Result fill (AAX_CPacket& packet)
    {
        ++calls;
        // When set, this calls back into the dispatcher in the middle of a Dispatch.
        if (reenter != nullptr)
            reenter->SetDirty ("gain", false);
        // A fixed size of 8, so each successful post is recorded with size 8.
        packet.SetSize (8);
        return result;
    }
};

class AaxPacketDispatcher : public ::testing::Test
{
protected:
    PostRecorder controller;
    AAX_CParameterManager manager;
    AAX_CPacketDispatcher dispatcher;
    Filler filler;
    // Every packet in the fixture shares this handler, so filler.calls counts fills across all
    // bindings.
    AAX_CPacketHandler<Filler> handler { &filler, &Filler::fill };

    void SetUp() override { dispatcher.Initialize (&controller, &manager); }
};
} // namespace

TEST_F (AaxPacketDispatcher, ANewBindingIsDirtyAndPostsOncePerPacket)
{
    dispatcher.RegisterPacket ("gain", 10, &handler);
    dispatcher.RegisterPacket ("freq", 10, &handler);

    EXPECT_EQ (dispatcher.Dispatch(), AAX_SUCCESS);
    // Two IDs bound to field 10 produce one fill and one post, and once clean a second Dispatch
    // posts nothing.
    EXPECT_THAT (controller.posts, ElementsAre (std::pair { 10, 8u }));
    EXPECT_EQ (filler.calls, 1);

    controller.posts.clear();
    EXPECT_EQ (dispatcher.Dispatch(), AAX_SUCCESS);
    EXPECT_TRUE (controller.posts.empty());
}

TEST_F (AaxPacketDispatcher, WalksBindingsInTheByteOrderOfTheirIds)
{
    dispatcher.RegisterPacket ("b", 2, &handler);
    dispatcher.RegisterPacket ("a", 3, &handler);
    dispatcher.RegisterPacket ("B", 1, &handler);

    dispatcher.Dispatch();
    // Byte order puts "B" (0x42) before "a" and "b", so fields post as 1, 3, 2 rather than in
    // registration order.
    EXPECT_THAT (controller.posts, ElementsAre (std::pair { 1, 8u }, std::pair { 3, 8u }, std::pair { 2, 8u }));
}

TEST_F (AaxPacketDispatcher, AFailedFillPostsNothingAndStillCleansThePacket)
{
    filler.result = AAX_ERROR_NULL_OBJECT;
    dispatcher.RegisterPacket ("gain", 10, &handler);

    // A failed fill still lets Dispatch return success; the failure only suppresses the post.
    EXPECT_EQ (dispatcher.Dispatch(), AAX_SUCCESS);
    EXPECT_TRUE (controller.posts.empty());

    filler.result = AAX_SUCCESS;
    dispatcher.Dispatch();
    // The packet was cleaned despite the failure, so it stays silent until it is marked dirty
    // again.
    EXPECT_TRUE (controller.posts.empty());

    dispatcher.SetDirty ("gain");
    dispatcher.Dispatch();
    EXPECT_EQ (controller.posts.size(), 1u);
}

TEST_F (AaxPacketDispatcher, ReturnsTheLastPostsResult)
{
    struct PostCase { const char* name; int packets; std::map<AAX_CFieldIndex, AAX_Result> failing; AAX_Result result; };
    const PostCase cases[] {
        { "only post fails", 1, { { 1, AAX_ERROR_INVALID_FIELD_INDEX } }, AAX_ERROR_INVALID_FIELD_INDEX },
        { "first fails, last succeeds", 2, { { 1, AAX_ERROR_INVALID_FIELD_INDEX } }, AAX_SUCCESS },
        { "last fails", 2, { { 2, AAX_ERROR_NULL_OBJECT } }, AAX_ERROR_NULL_OBJECT },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new dispatcher per case, so bindings and dirty flags don't carry over.
        AAX_CPacketDispatcher fresh;
        fresh.Initialize (&controller, &manager);
        controller.failingFields = c.failing;
        fresh.RegisterPacket ("a", 1, &handler);
        if (c.packets == 2)
            fresh.RegisterPacket ("b", 2, &handler);
        EXPECT_EQ (fresh.Dispatch(), c.result);
    }
}

TEST_F (AaxPacketDispatcher, AHandlerMayCallBackIntoTheDispatcher)
{
    filler.reenter = &dispatcher;
    dispatcher.RegisterPacket ("gain", 10, &handler);
    // The re-entrant SetDirty during the fill must not block, and the packet is still posted once.
    EXPECT_EQ (dispatcher.Dispatch(), AAX_SUCCESS);
    EXPECT_EQ (controller.posts.size(), 1u);
}

TEST_F (AaxPacketDispatcher, AParameterValuePacketCarriesTheRoundedRealValue)
{
    // The taper turns a normalised value of 0.5 or more into 1 and anything lower into 0.
    AAX_CParameter::Taper taper { [] (double n) { return n >= 0.5 ? 1.0 : 0.0; }, nullptr, 0.0, 1.0 };
    manager.AddParameter (std::make_unique<AAX_CParameter> ("bypass", "Bypass", 0.0, 2, true, taper));
    // Registered without a handler, so the posted packet is the parameter's value as a 4-byte
    // int32.
    dispatcher.RegisterPacket ("bypass", 3);
    manager.GetParameterByID ("bypass")->SetNormalizedValue (1.0);

    struct Capture final : PostRecorder
    {
        AAX_Result PostPacket (AAX_CFieldIndex, const void* data, std::uint32_t size) override
        {
            value.resize (size);
            std::memcpy (value.data(), data, size);
            return AAX_SUCCESS;
        }
        std::vector<std::uint8_t> value;
    } capture;
    // Initializing again points the dispatcher at the capturing controller while keeping the
    // registered binding.
    dispatcher.Initialize (&capture, &manager);
    dispatcher.Dispatch();

    std::int32_t posted = -1;
    ASSERT_EQ (capture.value.size(), sizeof (posted));
    std::memcpy (&posted, capture.value.data(), sizeof (posted));
    // A normalised 1.0 passes through the taper to 1.0 and is posted as the integer 1.
    EXPECT_EQ (posted, 1);
}

TEST (AaxPacketHandler, CallsTheIdCallbackFirstAndFailsWithoutOne)
{
    struct Owner
    {
        std::string seen;
        AAX_Result withId (AAX_CParamID id, AAX_CPacket&) { seen = id; return AAX_SUCCESS; }
    } owner;

    AAX_CPacket packet (10);
    const AAX_CPacketHandler<Owner> withId (&owner, &Owner::withId);
    // The clone keeps the callback that takes an ID, and the ID is passed through.
    EXPECT_EQ (withId.Clone()->Call ("gain", packet), AAX_SUCCESS);
    EXPECT_EQ (owner.seen, "gain");

    const AAX_CPacketHandler<Owner> none (&owner, static_cast<AAX_CPacketHandler<Owner>::PacketCallback> (nullptr));
    // A handler without a callback fails with AAX_ERROR_NULL_OBJECT instead of crashing.
    EXPECT_EQ (none.Call ("gain", packet), AAX_ERROR_NULL_OBJECT);
}

TEST (AaxCheckedResult, TracesAndThrowsOnAFailedResult)
{
    std::vector<std::string> lines;
    const AAX::ScopedTraceSink sink ([&lines] (const std::string& line) { lines.push_back (line); });

    AAX_CheckedResult result;
    // Assigning success neither throws nor traces.
    EXPECT_NO_THROW (result = AAX_SUCCESS);
    try
    {
        result = AAX_ERROR_UNIMPLEMENTED;
        FAIL() << "no exception";
    }
    catch (const AAX::Exception::ResultError& error)
    {
        EXPECT_EQ (error.Result(), AAX_ERROR_UNIMPLEMENTED);
        EXPECT_EQ (error.What(), "AAX_ERROR_UNIMPLEMENTED (-20009)");
    }
    // Exactly one trace line, written before the throw.
    EXPECT_THAT (lines, ElementsAre ("AAX_CheckedResult - throwing AAX_ERROR_UNIMPLEMENTED (-20009)"));
}

TEST (AaxTrace, ASinkSeesOnlyItsOwnThreadAndIsGoneWhenItsScopeEnds)
{
    // Two registrations on two threads overlap and end out of order.
    std::vector<std::string> linesA, linesB;
    // The promises force this order: A installs its sink, B installs its own and traces, then A
    // traces while B's sink is still alive.
    std::promise<void> aInstalled, bTraced, aDone;

    std::thread a ([&]
    {
        const AAX::ScopedTraceSink sink ([&linesA] (const std::string& line) { linesA.push_back (line); });
        aInstalled.set_value();
        bTraced.get_future().wait();
        AAX::Trace ("A");
        aDone.set_value();
    });
    std::thread b ([&]
    {
        aInstalled.get_future().wait();
        const AAX::ScopedTraceSink sink ([&linesB] (const std::string& line) { linesB.push_back (line); });
        AAX::Trace ("B");
        bTraced.set_value();
        aDone.get_future().wait();
    });
    a.join();
    b.join();

    // Both sinks are gone by now, so this line must reach neither vector.
    AAX::Trace ("after both");
    EXPECT_THAT (linesA, ElementsAre ("A"));
    EXPECT_THAT (linesB, ElementsAre ("B"));
}
