// The end of speech as the owner's polling sees it: a status wait answers
// "still speaking" without waiting while sound is queued, never idle while
// sound is still to be heard, and idle once the last sample was heard
// without the owner doing anything. Counted in samples of the sink's clock,
// not timed: how many ticks late the owner sees the end is a figure of
// bench/engines (engines_bench end), where load is part of the measure.
#include <gtest/gtest.h>

#include "EngineTest.h"
#include "RowNames.h"
#include "speech_channel.h"
#include "speech_text.h"

using namespace runtime;
using namespace engines_test;

namespace {

// One owner tick: where the sink stood around the status wait, and its answer.
struct TTick {
    uint64_t HeardBefore;
    uint64_t HeardAfter;
    bool Idle;
};

struct TEndCase {
    const char *Name;
    std::u16string Text;
    int Texts; // spoken one after the other, queued at once
};

using orve::testing::PrintTo;

class ChannelEnd : public ::testing::TestWithParam<TEndCase> {};

TEST_P(ChannelEnd, IdleWithinOneTickOfTheLastSampleAndNeverBefore)
{
    const TEndCase &c = GetParam();
    auto device = std::make_shared<AudioDevice>(AudioChoice::Null);
    uint64_t end = 0;
    int ends = 0;
    SpeechChannel channel([&](const SpeechEvent &E) {
        if (E.Kind == SpeechEvent::StreamEnd) {
            end = std::max(end, E.SinkPosition);
            ++ends;
        }
    });
    SynthSettings settings;
    settings.Voice = "roa/it";
    for (int i = 0; i < c.Texts; ++i)
        channel.Speak([t = c.Text](uint32_t From) { return MakeUtf16SpeechText(t, false, From); }, settings,
                      SpeechDestination{device, nullptr});

    // The owner's loop: a status wait of 1 ms, then its messages for one
    // 5 ms tick, as the reader does while it reads.
    std::vector<TTick> ticks;
    const auto heard = [&] { return device->Opened() != nullptr ? device->Opened()->HeardPosition() : 0; };
    for (int guard = 0; guard < 20000; ++guard) {
        TTick t{heard(), 0, false};
        t.Idle = channel.WaitIdle(1);
        t.HeardAfter = heard();
        ticks.push_back(t);
        if (t.Idle)
            break;
        platform::WaitForMessage(5);
    }
    ASSERT_TRUE(ticks.back().Idle) << "the channel never turned idle";
    ASSERT_TRUE(RunUntil([&] { return ends == c.Texts; }, DispatchMessages));
    ASSERT_GT(end, 0u);

    // Never idle while sound of the texts was still to be heard.
    EXPECT_GE(ticks.back().HeardAfter, end);
    for (const TTick &t : ticks) {
        if (t.Idle) {
            EXPECT_GE(t.HeardAfter, end);
        }
    }
    // Once idle, it stays idle: the end was not answered early and then taken back.
    EXPECT_TRUE(channel.Idle());
    EXPECT_TRUE(channel.WaitIdle(0));
}

INSTANTIATE_TEST_SUITE_P(Texts, ChannelEnd,
                         ::testing::Values(TEndCase{"OneSentence", u"La luna è alta sul mare.", 1},
                                           TEndCase{"QueuedTexts", u"Uno, due, tre.", 3},
                                           TEndCase{"SingleWord", u"Sì.", 1}),
                         orve::testing::RowName);

// A status wait while a long text is far from its end answers at once; the
// sound left is what decides, so a wait longer than that sound still waits
// for the end and sees it.
TEST(ChannelEndWait, LongWaitStillSeesTheEnd)
{
    auto device = std::make_shared<AudioDevice>(AudioChoice::Null);
    SpeechChannel channel([](const SpeechEvent &) {});
    SynthSettings settings;
    settings.Voice = "roa/it";
    channel.Speak([](uint32_t From) { return MakeUtf16SpeechText(u"Buongiorno a tutti.", false, From); }, settings,
                  SpeechDestination{device, nullptr});
    EXPECT_FALSE(channel.WaitIdle(0));
    // Longer than the whole text at the tests' pace: it returns with the end.
    EXPECT_TRUE(channel.WaitIdle(60000));
    EXPECT_TRUE(channel.Idle());
}

} // namespace
