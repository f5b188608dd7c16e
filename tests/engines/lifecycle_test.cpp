// Back-ends destroyed while they speak, notifications that arrive for a
// back-end that is gone, and a process that exits in the middle of speech.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "EngineTest.h"
#include "SapiWrap4.h"
#include "SapiWrap5.h"

using namespace quelvox;
using namespace engines_test;

namespace {

std::string LongText()
{
    std::string text;
    for (int i = 0; i < 50; ++i)
        text += "Perché la città è già chiusa? Sì, però domani riaprirà. ";
    return text;
}

template <typename Api> void SpeakAndDestroy(bool LetEventsQueueUp)
{
    {
        Api api;
        ASSERT_TRUE(api.IsReady());
        ASSERT_TRUE(api.SelectVoice(api.FindVoice("Italian")));
        api.Speak(LongText(), false);
        ASSERT_TRUE(RunUntil([] { return GSpeaking == 1 && GWordPosition > 0; }, DispatchMessages));
        if (LetEventsQueueUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(GSpeaking, 0);
    // Whatever was still in the queue for the destroyed back-end is dropped.
    GWordPosition = -7;
    DispatchMessagesFor(std::chrono::milliseconds(100));
    EXPECT_EQ(GSpeaking, 0);
    EXPECT_EQ(GWordPosition, -7);
}

TEST(Lifecycle, DestroyingABackEndWhileItSpeaks)
{
    for (bool queued : {false, true}) {
        SCOPED_TRACE(queued);
        SpeakAndDestroy<TSpeechAPI5>(queued);
        SpeakAndDestroy<TSpeechAPI4>(queued);
    }
}

TEST(Lifecycle, ManyBackEndsComeAndGo)
{
    for (int i = 0; i < 10; ++i) {
        TSpeechAPI5 five;
        TSpeechAPI4 four;
        ASSERT_TRUE(five.SelectVoice(five.FindVoice("Italian")));
        ASSERT_TRUE(four.SelectVoice(four.FindVoice("Italian")));
        five.Speak("Uno.", false);
        four.Speak("Due.", false);
    }
}

TEST(LifecycleDeathTest, ProcessExitsCleanlyInTheMiddleOfSpeech)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Neither back-end is destroyed: the exit itself must stop the threads.
            auto *five = new TSpeechAPI5();
            auto *four = new TSpeechAPI4();
            five->SelectVoice(five->FindVoice("Italian"));
            four->SelectVoice(four->FindVoice("Italian"));
            five->Speak(LongText(), false);
            four->Speak(LongText(), false);
            RunUntil([] { return GWordPosition > 0; }, DispatchMessages);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
