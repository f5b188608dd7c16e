// The SAPI 5 back-end over real espeak-ng voices and the silent sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "EngineTest.h"
#include "RowNames.h"
#include "SapiWrap5.h"
#include "messages.h"
#include "sapi5.h"

using namespace quelvox;
using namespace engines_test;
namespace sapi5 = runtime::sapi5;

namespace {

// Drives the speech back-end the way a caller does: construct it, pick a voice, speak, then read
// back what was reported. Speech runs asynchronously, so its progress appears in the globals
// GSpeaking and GWordPosition only while the test dispatches messages, and tests pump until a
// condition holds before they check or interrupt. Failures are latched as a code that TakeError
// returns and clears. Construction failures are provoked through process-wide fault switches,
// which must be set before the object is made. The sentence is full of accented letters, so an
// offset counted in UTF-8 bytes would not match one counted in UTF-16 units.
const std::u16string Italian = u"Perché la città è già chiusa? Sì, però domani riaprirà.";

// Faults and the environment outlive a single test, so both are put back around each one;
// otherwise a fault or a slowed sink would leak into the next test.
class Sapi5 : public ::testing::Test {
protected:
    void SetUp() override { sapi5::testing::ClearFaults(); }
    void TearDown() override
    {
        sapi5::testing::ClearFaults();
        setenv("QUELVOX_NULL_SPEED", "20", 1);
    }

    // Returns void because the ASSERT macros need it. A failed assertion leaves only this helper,
    // and the calling test goes on without a voice.
    static void OpenItalian(TSpeechAPI5 &Api)
    {
        ASSERT_TRUE(Api.IsReady());
        const int32_t index = Api.FindVoice("Italian");
        ASSERT_GE(index, 0);
        ASSERT_TRUE(Api.SelectVoice(index));
    }
};

TEST_F(Sapi5, ListsEveryEspeakVoiceWithItsAttributes)
{
    TSpeechAPI5 api;
    ASSERT_TRUE(api.IsReady());
    EXPECT_EQ(api.PeekError(), 0);
    EXPECT_GE(api.VoiceNames().size(), 100u);
    for (const char *name : {"Italian", "English (Great Britain)", "English (America)"})
        EXPECT_GE(api.FindVoice(name), 0) << name;
    // Lookup ignores case, and an unknown name gives -1 rather than an error.
    EXPECT_EQ(api.FindVoice("ITALIAN"), api.FindVoice("Italian"));
    EXPECT_EQ(api.FindVoice("Vulcan"), -1);

    // With no voice selected yet, the attributes read as empty or 0.
    EXPECT_EQ(api.GetVendor(), "");
    EXPECT_EQ(api.GetLanguage(), 0);
    EXPECT_EQ(api.GetVoiceId(), "");

    struct Row {
        const char *Name;
        int32_t Language;
        const char *Id;
    };
    for (const Row &r :
         {Row{"Italian", 0x410, "espeak-ng:roa/it"}, Row{"English (Great Britain)", 0x809, "espeak-ng:gmw/en"},
          Row{"English (America)", 0x409, "espeak-ng:gmw/en-US"}}) {
        SCOPED_TRACE(r.Name);
        ASSERT_TRUE(api.SelectVoice(api.FindVoice(r.Name)));
        EXPECT_EQ(api.GetVendor(), "eSpeak NG");
        EXPECT_EQ(api.GetGender(), 2);
        EXPECT_EQ(api.GetLanguage(), r.Language);
        EXPECT_EQ(api.GetVoiceId(), r.Id);
        EXPECT_EQ(api.GetDefaultVolume(), 100);
        EXPECT_EQ(api.GetDefaultSpeed(), 0);
        EXPECT_EQ(api.GetDefaultPitch(), 0);
        // Releasing puts the index back to -1 and the default volume back to 0. Volume is the
        // telling default here, because speed and pitch default to 0 even with a voice selected.
        api.ReleaseVoice();
        EXPECT_EQ(api.VoiceIndex(), -1);
        EXPECT_EQ(api.GetDefaultVolume(), 0);
    }
    // The last pass of the loop released its voice, so these limits hold without one.
    EXPECT_EQ(api.GetMinVolume(), 0);
    EXPECT_EQ(api.GetMaxVolume(), 100);
    EXPECT_EQ(api.GetMinSpeed(), -10);
    EXPECT_EQ(api.GetMaxSpeed(), 10);
    EXPECT_EQ(api.GetMinPitch(), -10);
    EXPECT_EQ(api.GetMaxPitch(), 10);
}

TEST(Sapi5Attributes, LanguageAndGenderAsTheTokensWriteThem)
{
    // The value is read as hexadecimal up to the first semicolon: "410;409" gives 0x410, which is
    // 1040, and ";409" gives 0 because its first part is empty. A leading "$" is accepted. A bad
    // digit counts as zero but keeps its place, so "4G0" becomes 0x400.
    const std::pair<const char *, int32_t> languages[] = {{"410;409", 1040}, {"409", 1033},  {"", 0},    {"$410", 1040},
                                                          {"c0a", 0xC0A},    {"4G0", 0x400}, {";409", 0}};
    for (const auto &[value, expected] : languages)
        EXPECT_EQ(TSpeechAPI5::ParseLanguageAttribute(value), expected) << value;
    // The whole word must match, in either case: "MALE" is 2, while "males" falls back to 0.
    const std::pair<const char *, int32_t> genders[] = {
        {"Female", 1}, {"MALE", 2}, {"Neutral", 0}, {"", 0}, {"males", 0}};
    for (const auto &[value, expected] : genders)
        EXPECT_EQ(TSpeechAPI5::ParseGenderAttribute(value), expected) << value;
    // The exact length matters as well as the text, since it is what gets subtracted from reported
    // word positions. A minus sign adds one character, 20 becoming 21.
    EXPECT_EQ(TSpeechAPI5::PitchTag(5), u"<PITCH MIDDLE = \"5\">");
    EXPECT_EQ(TSpeechAPI5::PitchTag(5).size(), 20u);
    EXPECT_EQ(TSpeechAPI5::PitchTag(-3).size(), 21u);
}

TEST(Sapi5Rate, ZeroIsTheDefaultSpeedAndTheEndsReachTheLimits)
{
    EXPECT_EQ(sapi5::SpVoice::RateToWordsPerMinute(0), 175);
    EXPECT_EQ(sapi5::SpVoice::RateToWordsPerMinute(-10), 80);
    EXPECT_EQ(sapi5::SpVoice::RateToWordsPerMinute(10), 450);
    // Stops at 9 because each step also looks at r + 1. Strict growth means that no two
    // neighbouring rates sound at the same speed.
    for (int r = -10; r < 10; ++r)
        EXPECT_LT(sapi5::SpVoice::RateToWordsPerMinute(r), sapi5::SpVoice::RateToWordsPerMinute(r + 1)) << r;
}

// One pitch setting with what it should lead to: the length of the tag put before the text, and
// the flags passed to Speak. Flags 1 is asynchronous speech; 9 adds 8, which marks the text as XML
// so that the tag is interpreted.
struct PitchCase {
    const char *Name;
    int32_t Pitch;
    size_t TagLength;
    int32_t Flags;
};

// Test names show the case name, not the bytes of the case.
using orve::testing::PrintTo;

class Sapi5Words : public Sapi5, public ::testing::WithParamInterface<PitchCase> {};

TEST_P(Sapi5Words, EveryWordOfAnItalianSentenceAtItsUtf16Offset)
{
    const PitchCase &c = GetParam();
    // Slow enough that every word's notification is seen on its own.
    setenv("QUELVOX_NULL_SPEED", "4", 1);
    TSpeechAPI5 api;
    OpenItalian(api);
    api.SetPitch(c.Pitch);
    const auto seen = SpokenPositions(api, [&] { api.SpeakWide(Italian, false); });
    // Positions are those of the caller's text, whatever was put in front of it. "la" starts at 7;
    // with pitch 5 it lies at 27 in the text sent, and the 20 units of the tag are taken off
    // again.
    EXPECT_EQ(seen, WordStarts(Italian));
    EXPECT_EQ(api.FTextOffset, static_cast<int32_t>(c.TagLength));
    EXPECT_EQ(api.Voice()->LastFlags(), c.Flags);
    // Pitch 0 sends the text bare; any other case here is wrapped in an opening and a closing tag.
    if (c.TagLength == 0)
        EXPECT_EQ(api.Voice()->LastText(), Italian);
    else
        EXPECT_EQ(api.Voice()->LastText(), TSpeechAPI5::PitchTag(c.Pitch) + Italian + u"</PITCH>");
    EXPECT_EQ(api.GetPosition(), 0);
}

INSTANTIATE_TEST_SUITE_P(Pitches, Sapi5Words,
                         ::testing::Values(PitchCase{"Zero", 0, 0, 1}, PitchCase{"Five", 5, 20, 9},
                                           PitchCase{"MinusThree", -3, 21, 9}),
                         orve::testing::RowName);

TEST_F(Sapi5, EmptyTextDoesNothingNotEvenStop)
{
    TSpeechAPI5 api;
    OpenItalian(api);
    api.SpeakWide(Italian, false);
    // Speaking is asynchronous, so the start has to be seen first; otherwise the later checks
    // could not tell speech that went on from speech that never began.
    ASSERT_TRUE(RunUntil([&] { return GSpeaking == 1; }, DispatchMessages));
    // An unqueued text normally replaces the current one, but an empty text returns before that
    // step, in both the wide and the 8-bit call.
    api.SpeakWide(u"", false);
    api.Speak("", false);
    EXPECT_EQ(GSpeaking, 1);
    EXPECT_EQ(api.IsSpeaking(), 1);
    EXPECT_EQ(api.Voice()->LastText(), Italian);
    api.Stop();
}

TEST_F(Sapi5, StopEndsSpeechAtOnceAndNothingLateArrives)
{
    TSpeechAPI5 api;
    OpenItalian(api);
    // Twenty copies keep the speech going well past the moment Stop is called.
    std::u16string longText;
    for (int i = 0; i < 20; ++i)
        longText += Italian + u" ";
    api.SpeakWide(longText, false);
    // Waiting for a position above 0 makes the later check that it returned to 0 mean something.
    ASSERT_TRUE(RunUntil([&] { return GSpeaking == 1 && GWordPosition > 0; }, DispatchMessages));
    api.Stop();
    EXPECT_EQ(GSpeaking, 0);
    EXPECT_EQ(api.IsSpeaking(), 0);
    EXPECT_EQ(api.GetPosition(), 0);
    // Gives notifications already on their way time to be delivered; none of them may set the
    // speaking state again.
    DispatchMessagesFor(std::chrono::milliseconds(100));
    EXPECT_EQ(GSpeaking, 0);
    // A new text after Stop is spoken from its start.
    const auto seen = SpokenPositions(api, [&] { api.SpeakWide(u"Ciao a tutti.", false); });
    EXPECT_EQ(seen, WordStarts(std::u16string(u"Ciao a tutti.")));
}

TEST_F(Sapi5, SpeakWithoutQueueReplacesWhatIsSpoken)
{
    setenv("QUELVOX_NULL_SPEED", "4", 1);
    TSpeechAPI5 api;
    OpenItalian(api);
    api.SpeakWide(Italian + Italian, false);
    ASSERT_TRUE(RunUntil([&] { return GSpeaking == 1; }, DispatchMessages));
    const std::u16string second = u"Basta così.";
    // Only the starts in the second text, 0 and 6, may be seen. A late word from the replaced text
    // would add an offset of its own.
    const auto seen = SpokenPositions(api, [&] { api.SpeakWide(second, false); });
    EXPECT_EQ(seen, WordStarts(second));
}

TEST_F(Sapi5, WaitUntilDoneReturnsAtOnceWhenSilentAndAfterTheEndOtherwise)
{
    TSpeechAPI5 api;
    OpenItalian(api);
    // Silent: it returns without dispatching anything (the message posted
    // before is still waiting afterwards).
    bool dispatched = false;
    platform::OwnerQueue::ForCurrentThread().Post([&] { dispatched = true; });
    api.WaitUntilDone();
    EXPECT_FALSE(dispatched);
    // Runs the posted message before the test ends, because it holds a reference to a local
    // variable.
    RunUntil([&] { return dispatched; }, DispatchMessages);
    // Speaking: it returns only once the last word was heard.
    const std::u16string text = u"Ciao a tutti quanti.";
    // No word starts at -1, so a value left from earlier speech cannot pass for the last word,
    // which starts at 13.
    GWordPosition = -1;
    api.SpeakWide(text, false);
    api.WaitUntilDone();
    EXPECT_EQ(api.IsSpeaking(), 0);
    EXPECT_EQ(GWordPosition, WordStarts(text).back());
}

TEST_F(Sapi5, VolumeAndRateGoToTheVoiceObject)
{
    TSpeechAPI5 api;
    OpenItalian(api);
    api.SetVolume(40);
    api.SetSpeed(-7);
    EXPECT_EQ(api.GetVolume(), 40);
    EXPECT_EQ(api.GetSpeed(), -7);
    api.SetPitch(4);
    EXPECT_EQ(api.GetPitch(), 4);
    // Outside the platform's range the call fails (its code is latched) and
    // nothing changes.
    api.SetVolume(101);
    // Taking the code empties the latch, so the next code can only come from SetSpeed. Both values
    // are one past their maximum.
    EXPECT_EQ(api.TakeError(), QV_ERROR_SAPI5_VALUE);
    api.SetSpeed(11);
    EXPECT_EQ(api.TakeError(), QV_ERROR_SAPI5_VALUE);
    EXPECT_EQ(api.GetVolume(), 40);
    EXPECT_EQ(api.GetSpeed(), -7);
}

// Renders Text into a file and returns what sox reads.
SoxInfo Render(TSpeechAPI &Api, const std::string &Path, const std::u16string &Text)
{
    // The order matters: output is redirected before speaking, and the file is closed only after
    // speech has ended and before it is read.
    Api.BeginFileOutput(Path);
    Api.SpeakWide(Text, false);
    Api.WaitUntilDone();
    Api.EndFileOutput();
    return ReadWithSox(Path);
}

// Speed and volume reach the sound: slower is longer, volume 0 is silence.
TEST_F(Sapi5, SpeedAndVolumeReachTheWaveFile)
{
    TTempFolder dir;
    TSpeechAPI5 api;
    OpenItalian(api);
    const SoxInfo info = Render(api, dir / "frase.wav", Italian);
    ASSERT_TRUE(info.Ok);
    api.SetSpeed(-10);
    const SoxInfo slow = Render(api, dir / "slow.wav", Italian);
    api.SetSpeed(10);
    const SoxInfo fast = Render(api, dir / "fast.wav", Italian);
    EXPECT_GT(slow.Samples, info.Samples);
    EXPECT_LT(fast.Samples, info.Samples);
    api.SetVolume(0);
    Render(api, dir / "silent.wav", Italian);
    const auto silent = ReadSamples(dir / "silent.wav");
    // Checked separately because all_of is true for an empty range, so a file without samples
    // would pass as silence.
    EXPECT_FALSE(silent.empty());
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](int16_t S) { return S == 0; }));
}

TEST_F(Sapi5, SecondBeginFileOutputDoesNothing)
{
    TTempFolder dir;
    TSpeechAPI5 api;
    OpenItalian(api);
    api.BeginFileOutput(dir / "first.wav");
    api.BeginFileOutput(dir / "second.wav");
    api.SpeakWide(Italian, false);
    api.WaitUntilDone();
    api.EndFileOutput();
    EXPECT_GT(ReadWithSox(dir / "first.wav").Samples, 22050);
    EXPECT_FALSE(std::filesystem::exists(dir / "second.wav"));
}

TEST_F(Sapi5, UncreatableFileFailsAndSpeechStaysOnTheDevice)
{
    TTempFolder dir;
    TSpeechAPI5 api;
    OpenItalian(api);
    api.BeginFileOutput(dir / "no/such/folder/out.wav");
    // Taking the code also clears the latch, which would otherwise block the speech of the
    // rendering below.
    EXPECT_EQ(api.TakeError(), QV_ERROR_WAVE_FILE_CREATE);
    EXPECT_FALSE(api.IsFileOutput());
    // The next rendering works.
    EXPECT_GT(Render(api, dir / "ok.wav", u"Ciao.").Samples, 0);
}

TEST_F(Sapi5, AfterFileOutputSpeechReturnsToTheOutputOfConstruction)
{
    // Set before construction, since that is when the back-end picks the output it later returns
    // to.
    setenv("QUELVOX_AUDIO", "null", 1);
    TSpeechAPI5 api;
    OpenItalian(api);
    TTempFolder dir;
    // The default output changes meanwhile; the back-end returns to the one it started with.
    setenv("QUELVOX_AUDIO", "pulse", 1);
    Render(api, dir / "x.wav", u"Ciao.");
    // Restoring the variable here cannot hide a wrong return: Render has already ended its file
    // output while "pulse" was the default.
    setenv("QUELVOX_AUDIO", "null", 1);
    std::shared_ptr<sapi5::SpObjectToken> output;
    ASSERT_EQ(api.Voice()->get_AudioOutput(output), sapi5::S_OK);
    EXPECT_EQ(output->Id(), "audio:null");
    api.SpeakWide(u"Ciao.", false);
    api.WaitUntilDone();
    EXPECT_EQ(api.Voice()->DeviceKind(), "null");
}

struct ConstructionFault {
    const char *Name;
    sapi5::testing::Fault Fault;
    int32_t Error;
    bool Ready;
};

// Test names show the case name, not the bytes of the case.
class Sapi5Construction : public Sapi5, public ::testing::WithParamInterface<ConstructionFault> {};

TEST_P(Sapi5Construction, FailingStepLatchesItsCode)
{
    // Must come before the object is made, because the faults act inside its constructor.
    sapi5::testing::SetFault(GetParam().Fault, true);
    TSpeechAPI5 api;
    EXPECT_EQ(api.IsReady(), GetParam().Ready);
    EXPECT_EQ(api.TakeError(), GetParam().Error);
    EXPECT_EQ(api.TakeError(), 0);
}

// An empty voice list is not a failure: that row stays ready with no code, while failing to list
// the voices latches 34.
INSTANTIATE_TEST_SUITE_P(
    Faults, Sapi5Construction,
    ::testing::Values(ConstructionFault{"NoVoiceObject", sapi5::testing::Fault::CreateVoice, 32, false},
                      ConstructionFault{"NoEventInterests", sapi5::testing::Fault::EventInterests, 32, false},
                      ConstructionFault{"NoAudioOutput", sapi5::testing::Fault::AudioOutput, 30, false},
                      ConstructionFault{"NoVoicesInstalled", sapi5::testing::Fault::NoVoices, 0, true},
                      ConstructionFault{"VoicesNotListed", sapi5::testing::Fault::ListVoices, 34, false}),
    orve::testing::RowName);

TEST_F(Sapi5, NoVoicesInstalledEverySelectLatchesBadIndex)
{
    sapi5::testing::SetFault(sapi5::testing::Fault::NoVoices, true);
    TSpeechAPI5 api;
    ASSERT_TRUE(api.IsReady());
    EXPECT_TRUE(api.VoiceNames().empty());
    EXPECT_FALSE(api.SelectVoice(0));
    EXPECT_EQ(api.TakeError(), 2);
}

TEST_F(Sapi5, ErrorLatchBlocksSelectSpeakAndStopUntilTaken)
{
    TSpeechAPI5 api;
    const int32_t italian = api.FindVoice("Italian");
    // The two values just outside the valid range, one below the first index and one past the
    // last.
    for (int32_t bad : {-1, static_cast<int32_t>(api.VoiceNames().size())}) {
        EXPECT_FALSE(api.SelectVoice(bad));
        EXPECT_EQ(api.PeekError(), 2);
        EXPECT_FALSE(api.SelectVoice(italian));
        api.SpeakWide(Italian, false);
        EXPECT_EQ(api.IsSpeaking(), 0);
        // Set by hand as a marker: a working Stop would clear it, so finding it still 1 shows that
        // Stop returned early.
        GSpeaking = 1;
        api.Stop();
        EXPECT_EQ(GSpeaking, 1);
        GSpeaking = 0;
        EXPECT_EQ(api.TakeError(), 2);
        EXPECT_TRUE(api.SelectVoice(italian));
    }
    // The platform refusing the voice latches 33.
    sapi5::testing::SetFault(sapi5::testing::Fault::SetVoice, true);
    EXPECT_FALSE(api.SelectVoice(italian));
    EXPECT_EQ(api.TakeError(), 33);
}

TEST_F(Sapi5, ConstructingAnotherBackEndResetsTheSpeakingState)
{
    TSpeechAPI5 first;
    OpenItalian(first);
    first.SpeakWide(Italian, false);
    ASSERT_TRUE(RunUntil([&] { return GSpeaking == 1 && GWordPosition > 0; }, DispatchMessages));
    TSpeechAPI5 second;
    // The speaking state is shared by all back-ends, so a new one clears it even while the first
    // is still talking.
    EXPECT_EQ(GSpeaking, 0);
    EXPECT_EQ(GWordPosition, 0);
    first.Stop();
}

} // namespace
