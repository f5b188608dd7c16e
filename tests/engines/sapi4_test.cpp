// The SAPI 4 back-end over real espeak-ng voices and the silent sink.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "EngineTest.h"
#include "RowNames.h"
#include "SapiWrap4.h"
#include "sapi4.h"

using namespace quelvox;
using namespace engines_test;
namespace sapi4 = runtime::sapi4;

namespace {

const std::string Italian = "Perché la città è già chiusa? Sì, però domani riaprirà.";

// Fixture for the tests below. Several of them leave a fault switched on or added modes in place
// when they end, so Reset runs both before and after each test, and one case does not leak into
// the next.
class Sapi4 : public ::testing::Test {
protected:
    void SetUp() override { sapi4::testing::Reset(); }
    void TearDown() override
    {
        sapi4::testing::Reset();
        setenv("QUELVOX_NULL_SPEED", "20", 1);
    }

    // An ASSERT here returns from this helper only, not from the test that called it. FindVoice
    // gives -1 for an unknown name, so the index is checked before it is used.
    static void OpenItalian(TSpeechAPI4 &Api)
    {
        ASSERT_TRUE(Api.IsReady());
        const int32_t index = Api.FindVoice("Italian");
        ASSERT_GE(index, 0);
        ASSERT_TRUE(Api.SelectVoice(index));
    }

    static sapi4::TTSMODEINFOA Mode(const char *Vendor, const char *Name)
    {
        sapi4::TTSMODEINFOA m;
        std::strncpy(m.szMfgName, Vendor, sapi4::TTSI_NAMELEN - 1);
        std::strncpy(m.szModeName, Name, sapi4::TTSI_NAMELEN - 1);
        // The id is just the length of the name: 4 for "Anna", and 7 for both "Roberto" and
        // "Silvana". That is enough here because the test that adds these modes only lists and
        // finds them and never opens one.
        m.gModeID.Data1 = static_cast<uint32_t>(std::strlen(Name));
        return m;
    }
};

TEST_F(Sapi4, ListsEveryEspeakVoiceAsAnEngineMode)
{
    TSpeechAPI4 api;
    ASSERT_TRUE(api.IsReady());
    // A lower bound, as the exact number depends on the voices installed.
    EXPECT_GE(api.VoiceNames().size(), 100u);
    OpenItalian(api);
    EXPECT_EQ(api.GetVendor(), "eSpeak NG");
    EXPECT_EQ(api.GetGender(), 2);
    EXPECT_EQ(api.GetLanguage(), 1040);
    EXPECT_EQ(api.GetVoiceId(), "");
    // The engine's own values when the voice was opened.
    EXPECT_EQ(api.GetDefaultVolume(), 255);
    EXPECT_EQ(api.GetDefaultSpeed(), 175);
    EXPECT_EQ(api.GetDefaultPitch(), 50);
    // Once the voice is released the getters go back to empty and zero instead of keeping the last
    // voice's values.
    api.ReleaseVoice();
    EXPECT_EQ(api.GetVendor(), "");
    EXPECT_EQ(api.GetGender(), 0);
    EXPECT_EQ(api.GetLanguage(), 0);
    EXPECT_EQ(api.GetDefaultSpeed(), 0);
}

TEST_F(Sapi4, LoquendoModesAreLeftOutAndTheRestKeepTheirOrder)
{
    std::vector<std::string> plain;
    {
        TSpeechAPI4 api;
        plain = api.VoiceNames();
    }
    // The expected list below takes the last argument as a place in the list without any
    // additions: Anna goes before plain mode 2 and Silvana before plain mode 7, however many modes
    // were added earlier.
    sapi4::testing::AddMode(Mode("Loquendo S.p.A.", "Roberto"), 0);
    sapi4::testing::AddMode(Mode("Other Vendor", "Anna"), 2);
    sapi4::testing::AddMode(Mode("Loquendo S.p.A.", "Paola"), 5);
    // Only the exact name counts.
    sapi4::testing::AddMode(Mode("loquendo s.p.a.", "Silvana"), 7);
    TSpeechAPI4 api;
    std::vector<std::string> expected = plain;
    // The higher place is filled first so that it does not shift the lower one. Putting Anna in at
    // 2 then moves Silvana from 7 to 8, and neither Loquendo mode takes up an index.
    expected.insert(expected.begin() + 7, "Silvana");
    expected.insert(expected.begin() + 2, "Anna");
    EXPECT_EQ(api.VoiceNames(), expected);
    EXPECT_EQ(api.FindVoice("Roberto"), -1);
    EXPECT_EQ(api.FindVoice("Anna"), 2);
}

TEST_F(Sapi4, VolumeIsOneByteInAllFourOfTheEngineValue)
{
    TSpeechAPI4 api;
    OpenItalian(api);
    api.SetVolume(200);
    std::shared_ptr<sapi4::ITTSAttributesA> attrs;
    ASSERT_EQ(api.Central()->QueryInterface(sapi4::IID_ITTSAttributesA, attrs), sapi4::S_OK);
    uint32_t raw = 0;
    attrs->VolumeGet(&raw);
    // 200 is 0xC8, repeated in each of the four bytes.
    EXPECT_EQ(raw, 0xC8C8C8C8u);
    EXPECT_EQ(api.GetVolume(), 200);
    // The engine's value with different channel levels: the top byte is what counts.
    attrs->VolumeSet(0x7F00FFFF);
    // The top byte of 0x7F00FFFF is 0x7F, or 127; the 0x00 and 0xFF bytes below it do not affect
    // the result.
    EXPECT_EQ(api.GetVolume(), 0x7F);
}

TEST_F(Sapi4, RangeProbesFindTheEngineLimitsAndLeaveTheValues)
{
    TSpeechAPI4 api;
    EXPECT_EQ(api.GetMaxSpeed(), 0); // no voice open
    OpenItalian(api);
    // These three values differ from the defaults (175, 50 and 255) and from the limits in the
    // table, so a probe that left the engine at a limit or reset it to a default would show up in
    // the loop.
    api.SetSpeed(200);
    api.SetPitch(60);
    api.SetVolume(100);
    struct Row {
        const char *Name;
        int32_t (TSpeechAPI4::*Probe)();
        int32_t Expected;
    };
    const Row rows[] = {{"MinVolume", &TSpeechAPI4::GetMinVolume, 0}, {"MaxVolume", &TSpeechAPI4::GetMaxVolume, 255},
                        {"MinSpeed", &TSpeechAPI4::GetMinSpeed, 80},  {"MaxSpeed", &TSpeechAPI4::GetMaxSpeed, 450},
                        {"MinPitch", &TSpeechAPI4::GetMinPitch, 0},   {"MaxPitch", &TSpeechAPI4::GetMaxPitch, 100}};
    for (const Row &r : rows) {
        EXPECT_EQ((api.*r.Probe)(), r.Expected) << r.Name;
        EXPECT_EQ(api.GetSpeed(), 200) << r.Name;
        EXPECT_EQ(api.GetPitch(), 60) << r.Name;
        EXPECT_EQ(api.GetVolume(), 100) << r.Name;
    }
    // Requests outside the range are clamped by the engine.
    api.SetSpeed(1000);
    EXPECT_EQ(api.GetSpeed(), 450);
    // As a 32-bit unsigned value -5 is 4294967291, so it is clamped to the top of the range, 450,
    // and not to the bottom, 80.
    api.SetSpeed(-5); // a huge unsigned value to the engine
    EXPECT_EQ(api.GetSpeed(), 450);
    api.SetSpeed(10);
    EXPECT_EQ(api.GetSpeed(), 80);
    // 0x10005 is 65541. Its low 16 bits are 5, while clamping the whole number would have given
    // 100.
    api.SetPitch(0x10005); // low 16 bits only
    EXPECT_EQ(api.GetPitch(), 5);
}

TEST_F(Sapi4, EmptyTextStopsOnlyWithoutQueue)
{
    TSpeechAPI4 api;
    OpenItalian(api);
    api.Speak(Italian, false);
    // The first word starts at position 0, so it takes a later word to satisfy this.
    ASSERT_TRUE(RunUntil([&] { return GWordPosition > 0; }, DispatchMessages));
    // With the queue flag an empty text adds nothing and the speech goes on; without it the same
    // call acts as a stop, and both the flag and the engine are idle as soon as it returns.
    api.Speak("", true);
    EXPECT_EQ(GSpeaking, 1);
    EXPECT_TRUE(api.Central()->Busy());
    api.Speak("", false);
    EXPECT_EQ(GSpeaking, 0);
    EXPECT_FALSE(api.Central()->Busy());
    // Notifications still in the queue after the stop must not set the flag again.
    DispatchMessagesFor(std::chrono::milliseconds(100));
    EXPECT_EQ(GSpeaking, 0);
}

TEST_F(Sapi4, SpeakWithNoVoiceOpenDoesNothingNotEvenStop)
{
    TSpeechAPI4 api;
    // Set by hand, so that a Speak that stopped first would be seen clearing it. The flag is
    // global, which is why the test puts it back to 0 at the end.
    GSpeaking = 1;
    api.Speak(Italian, false);
    EXPECT_EQ(GSpeaking, 1);
    GSpeaking = 0;
}

TEST_F(Sapi4, SelectingAnIndexOutOfRangeClosesTheOpenVoice)
{
    TSpeechAPI4 api;
    OpenItalian(api);
    // The size of the list is the first index past its end.
    EXPECT_FALSE(api.SelectVoice(static_cast<int32_t>(api.VoiceNames().size())));
    EXPECT_EQ(api.PeekError(), 2);
    EXPECT_EQ(api.VoiceIndex(), -1);
    EXPECT_EQ(api.Central(), nullptr);
    // Index 0 is valid, but a latched error makes the call fail without replacing the code.
    // PeekError left the 2 in place; TakeError returns it and clears it, and only then does the
    // same selection succeed.
    EXPECT_FALSE(api.SelectVoice(0));
    EXPECT_EQ(api.TakeError(), 2);
    EXPECT_TRUE(api.SelectVoice(0));
}

// One row for both parameterised suites below. Ready is read by Sapi4Construction only; the
// Sapi4Select rows fill it in without using it.
struct Fault {
    const char *Name;
    sapi4::testing::Fault What;
    int32_t Error;
    bool Ready;
};

// Test names show the case name, not the bytes of the case.
using orve::testing::PrintTo;

class Sapi4Construction : public Sapi4, public ::testing::WithParamInterface<Fault> {};

TEST_P(Sapi4Construction, FailingStepLatchesItsCode)
{
    // The fault has to be on before the back-end exists, because the steps that fail run in its
    // constructor.
    sapi4::testing::SetFault(GetParam().What, true);
    TSpeechAPI4 api;
    EXPECT_EQ(api.IsReady(), GetParam().Ready);
    EXPECT_EQ(api.TakeError(), GetParam().Error);
}

INSTANTIATE_TEST_SUITE_P(Faults, Sapi4Construction,
                         ::testing::Values(Fault{"NoAudioDevice", sapi4::testing::Fault::CreateMMAudioDest, 17, false},
                                           Fault{"NoWaveMapper", sapi4::testing::Fault::DeviceNumSet, 16, false},
                                           Fault{"NoAudioFile", sapi4::testing::Fault::CreateAudioDestFile, 15, false},
                                           Fault{"FileSinkRefused", sapi4::testing::Fault::FileRegister, 13, false},
                                           Fault{"NoEnumerator", sapi4::testing::Fault::CreateEnumerator, 12, false},
                                           Fault{"ResetFails", sapi4::testing::Fault::EnumReset, 11, false},
                                           Fault{"FirstFetchFails", sapi4::testing::Fault::EnumNext, 10, false}),
                         orve::testing::RowName);

// Fails with the same code, 10, as a failing first fetch, but one mode has already arrived, so the
// back-end is ready with a list of one. The latched code still blocks SelectVoice until it is
// taken.
TEST_F(Sapi4, LaterFetchFailureKeepsTheModesSoFarWithTheErrorLatched)
{
    sapi4::testing::SetFault(sapi4::testing::Fault::EnumNextLater, true);
    TSpeechAPI4 api;
    EXPECT_TRUE(api.IsReady());
    EXPECT_EQ(api.VoiceNames().size(), 1u);
    EXPECT_FALSE(api.SelectVoice(0));
    EXPECT_EQ(api.TakeError(), 10);
    EXPECT_TRUE(api.SelectVoice(0));
}

class Sapi4Select : public Sapi4, public ::testing::WithParamInterface<Fault> {};

TEST_P(Sapi4Select, FailingStepLatchesItsCodeAndLeavesNoVoiceOpen)
{
    TSpeechAPI4 api;
    OpenItalian(api);
    // Switched on only after a voice was opened normally, so the failure hits a second selection.
    // The voice that was open before is not kept, even though the same one is asked for again.
    sapi4::testing::SetFault(GetParam().What, true);
    EXPECT_FALSE(api.SelectVoice(api.FindVoice("Italian")));
    EXPECT_EQ(api.TakeError(), GetParam().Error);
    EXPECT_EQ(api.VoiceIndex(), -1);
    EXPECT_EQ(api.Central(), nullptr);
    EXPECT_EQ(api.GetDefaultSpeed(), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, Sapi4Select,
                         ::testing::Values(Fault{"NoEngine", sapi4::testing::Fault::Select, 22, true},
                                           Fault{"NoAttributes", sapi4::testing::Fault::QueryAttributes, 21, true},
                                           Fault{"RegisterFails", sapi4::testing::Fault::Register, 19, true}),
                         orve::testing::RowName);

TEST_F(Sapi4, TextResetAndUnregisterFailuresLatchTheirCodes)
{
    TSpeechAPI4 api;
    OpenItalian(api);
    sapi4::testing::SetFault(sapi4::testing::Fault::TextData, true);
    api.Speak(Italian, false);
    EXPECT_EQ(api.TakeError(), 24);
    // Nothing is spoken, so nothing would ever clear the flag: it is not left set.
    EXPECT_EQ(GSpeaking, 0);
    // Has to return at once, since no speech was started that could end.
    api.WaitUntilDone();
    sapi4::testing::SetFault(sapi4::testing::Fault::TextData, false);

    sapi4::testing::SetFault(sapi4::testing::Fault::AudioReset, true);
    // Nothing is speaking at this point, so the flag is set by hand to show that Stop clears it
    // even when the reset fails. The TakeError above matters too: with a code still latched, Stop
    // would leave the flag alone.
    GSpeaking = 1;
    api.Stop();
    EXPECT_EQ(api.TakeError(), 25);
    EXPECT_EQ(GSpeaking, 0);
    sapi4::testing::SetFault(sapi4::testing::Fault::AudioReset, false);

    sapi4::testing::SetFault(sapi4::testing::Fault::UnRegister, true);
    // The failure is reported, but the voice is released all the same.
    api.ReleaseVoice();
    EXPECT_EQ(api.TakeError(), 26);
    EXPECT_EQ(api.VoiceIndex(), -1);
}

TEST_F(Sapi4, ReleasingTheVoiceWithAnErrorLatchedStillEndsTheSpeakingState)
{
    TSpeechAPI4 api;
    OpenItalian(api);
    api.Speak(Italian, false);
    ASSERT_TRUE(RunUntil([&] { return GWordPosition > 0; }, DispatchMessages));
    // Out of range: latches 2 and releases the voice while it speaks.
    EXPECT_FALSE(api.SelectVoice(-1));
    EXPECT_EQ(GSpeaking, 0);
    // Gives events queued before the release time to arrive; none of them may turn the flag back
    // on.
    DispatchMessagesFor(std::chrono::milliseconds(100));
    EXPECT_EQ(GSpeaking, 0);
    // Stop itself keeps the flag while the error is latched.
    GSpeaking = 1;
    api.Stop();
    EXPECT_EQ(GSpeaking, 1);
    GSpeaking = 0;
}

// File output opens the engine again: the voice's volume, speed and pitch
// go with it, into the file and back to the speakers.
TEST_F(Sapi4, FileOutputKeepsTheVoicesSettings)
{
    TTempFolder dir;
    TSpeechAPI4 api;
    OpenItalian(api);
    // Sets the voice up before file output begins and reads the settings back after each
    // reopening. An engine opened afresh would report its defaults, 175, 255 and 50, instead of
    // Speed, 200 and 70.
    auto render = [&](int32_t Speed, const std::string &Name) {
        api.SetSpeed(Speed);
        api.SetVolume(200);
        api.SetPitch(70);
        api.BeginFileOutput(dir / Name);
        EXPECT_EQ(api.GetSpeed(), Speed);
        api.Speak(Italian, false);
        api.WaitUntilDone();
        api.EndFileOutput();
        EXPECT_EQ(api.GetSpeed(), Speed);
        EXPECT_EQ(api.GetVolume(), 200);
        EXPECT_EQ(api.GetPitch(), 70);
        return ReadWithSox(dir / Name).Samples;
    };
    const long long slow = render(100, "slow.wav");
    const long long fast = render(400, "fast.wav");
    // The speeds differ by a factor of four and only a factor of two is required. Had the
    // reopening lost the speed, both files would be about equally long.
    EXPECT_GT(slow, 2 * fast);
}

TEST_F(Sapi4, ReleaseDuringFileOutputCompletesTheFile)
{
    TTempFolder dir;
    TSpeechAPI4 api;
    OpenItalian(api);
    const std::string path = dir / "rilascio.wav";
    api.BeginFileOutput(path);
    api.Speak(Italian, false);
    api.WaitUntilDone();
    // Takes the place of EndFileOutput: releasing the voice must itself finish the file and leave
    // file output mode.
    api.ReleaseVoice();
    EXPECT_FALSE(api.IsFileOutput());
    EXPECT_EQ(api.VoiceIndex(), -1);
    // At 22050 samples a second this asks for more than one second of sound, so a file with a
    // header alone would not pass.
    EXPECT_GT(ReadWithSox(path).Samples, 22050);
}

TEST_F(Sapi4, FileOutputNeedsAVoice)
{
    TTempFolder dir;
    TSpeechAPI4 api;
    api.BeginFileOutput(dir / "none.wav");
    EXPECT_FALSE(api.IsFileOutput());
    EXPECT_FALSE(std::filesystem::exists(dir / "none.wav"));
}

TEST_F(Sapi4, FailedReopenForFileOutputLeavesNoVoiceAndNoFileDestination)
{
    TTempFolder dir;
    TSpeechAPI4 api;
    OpenItalian(api);
    // Saved now because the failed reopening resets VoiceIndex to -1.
    const int32_t italian = api.VoiceIndex();
    sapi4::testing::SetFault(sapi4::testing::Fault::Select, true);
    api.BeginFileOutput(dir / "x.wav");
    EXPECT_EQ(api.VoiceIndex(), -1);
    EXPECT_FALSE(api.IsFileOutput());
    // Taking the code also clears it, without which the selection below would be refused.
    EXPECT_EQ(api.TakeError(), 22);
    sapi4::testing::SetFault(sapi4::testing::Fault::Select, false);
    // The next voice speaks to the device again.
    ASSERT_TRUE(api.SelectVoice(italian));
    api.Speak("Ciao.", false);
    ASSERT_TRUE(RunUntil([&] { return GSpeaking == 0; }, DispatchMessages));
    // The refused file name stays unused: the new speech went to the device, not to the
    // destination that failed.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
}

} // namespace
