// A catalogue voice forwarding to its back-end, and the back-end base
// behaviour every implementation shares.
#include <gtest/gtest.h>

#include "QuelvoxUnit.h"
#include "RecordingSpeechAPI.h"
#include "RowNames.h"

namespace {

// Table rows print as their names in test output.
template <typename T>
requires requires(const T &Row)
{
    // The constraint keeps this operator away from types without a Name that converts to
    // std::string; unconstrained, it would compete for every type that gtest prints.
    std::string(Row.Name);
}
// The row structs share this unnamed namespace, so argument-dependent lookup finds the operator
// from inside gtest. A row type moved to another namespace would print as raw bytes instead.
std::ostream &operator<<(std::ostream &Out, const T &Row)
{
    return Out << Row.Name;
}

using namespace quelvox;
using quelvox::testing::RecordingSpeechAPI;

RecordingSpeechAPI::TOptions Voices(std::vector<std::string> Names)
{
    RecordingSpeechAPI::TOptions options;
    options.VoiceNames = std::move(Names);
    return options;
}

// A voice bound to a recording back-end with voice 0 open.
class VoiceTest : public ::testing::Test {
protected:
    // Options() is static, so it can run here before any member exists. The voice gets its
    // language but no back-end; a test that needs one calls Bind().
    VoiceTest() : FApi(Options()), FVoice(&FLanguage)
    {
        // Selecting comes before clearing, so neither the construction nor the selection shows up
        // in the exact call lists that the tests compare.
        FApi.SelectVoice(0);
        FApi.ClearCalls();
    }

    // The pitch limits are left as the back-end's options start out; the MinPitch and MaxPitch
    // rows expect those to be -10 and 10. Volume 90, speed 1 and pitch -1 are distinct, so a
    // getter that reads the wrong default is noticed.
    static RecordingSpeechAPI::TOptions Options()
    {
        auto options = Voices({"Italian"});
        options.MinVolume = 0;
        options.MaxVolume = 100;
        options.MinSpeed = -10;
        options.MaxSpeed = 10;
        options.DefaultVolume = 90;
        options.DefaultSpeed = 1;
        options.DefaultPitch = -1;
        return options;
    }

    // Kept apart from the constructor so that a test can look at the unbound voice first, or set
    // its fields before binding.
    void Bind() { FVoice.FApi = &FApi; }

    // The voice points at both members above it. Members are destroyed in reverse order, so the
    // voice goes first and its pointers never outlive their targets.
    RecordingSpeechAPI FApi;
    TLangRec FLanguage;
    TVoiceRec FVoice;
};

struct LimitCase {
    const char *Name;
    // Field and Getter must name the same property: the test writes through one and reads through
    // the other.
    int32_t TVoiceRec::*Field;
    int32_t (TVoiceRec::*Getter)();
    int32_t Marker;
    int32_t BackEnd; // what the bound back-end answers
};

class VoiceLimits : public VoiceTest, public ::testing::WithParamInterface<LimitCase> {};

// Configured: the field, bound or not. Not configured: the back-end's value,
// or the marker while unbound.
TEST_P(VoiceLimits, ConfiguredElseBackEndElseMarker)
{
    const LimitCase &c = GetParam();
    EXPECT_EQ((FVoice.*c.Getter)(), c.Marker);
    Bind();
    EXPECT_EQ((FVoice.*c.Getter)(), c.BackEnd);
    // -5 differs from each BackEnd value in the table, so reading it back proves that the field
    // won. For the volume rows it also lies outside 0 to 100, which shows that a getter returns
    // the configured value unclamped.
    FVoice.*c.Field = -5;
    EXPECT_EQ((FVoice.*c.Getter)(), -5);
    // Unbinding again shows that a configured value does not depend on the back-end.
    FVoice.FApi = nullptr;
    EXPECT_EQ((FVoice.*c.Getter)(), -5);
}

INSTANTIATE_TEST_SUITE_P(
    Voice, VoiceLimits,
    ::testing::Values(
        LimitCase{"MinVolume", &TVoiceRec::FMinVolume, &TVoiceRec::GetMinVolume, VolumeNotSet, 0},
        LimitCase{"MaxVolume", &TVoiceRec::FMaxVolume, &TVoiceRec::GetMaxVolume, VolumeNotSet, 100},
        LimitCase{"MinSpeed", &TVoiceRec::FMinSpeed, &TVoiceRec::GetMinSpeed, SpeedPitchNotSet, -10},
        LimitCase{"MaxSpeed", &TVoiceRec::FMaxSpeed, &TVoiceRec::GetMaxSpeed, SpeedPitchNotSet, 10},
        LimitCase{"MinPitch", &TVoiceRec::FMinPitch, &TVoiceRec::GetMinPitch, SpeedPitchNotSet, -10},
        LimitCase{"MaxPitch", &TVoiceRec::FMaxPitch, &TVoiceRec::GetMaxPitch, SpeedPitchNotSet, 10},
        LimitCase{"DefaultVolume", &TVoiceRec::FDefVolume, &TVoiceRec::GetDefaultVolume, VolumeNotSet, 90},
        LimitCase{"DefaultSpeed", &TVoiceRec::FDefSpeed, &TVoiceRec::GetDefaultSpeed, SpeedPitchNotSet, 1},
        LimitCase{"DefaultPitch", &TVoiceRec::FDefPitch, &TVoiceRec::GetDefaultPitch, SpeedPitchNotSet, -1}),
    orve::testing::RowName);

TEST_F(VoiceTest, CurrentValuesComeFromTheBackEnd)
{
    // The current values have no configured field to fall back on: unbound they give the marker,
    // and bound they give the defaults that the back-end starts with.
    EXPECT_EQ(FVoice.GetVolume(), VolumeNotSet);
    EXPECT_EQ(FVoice.GetSpeed(), SpeedPitchNotSet);
    EXPECT_EQ(FVoice.GetPitch(), SpeedPitchNotSet);
    Bind();
    EXPECT_EQ(FVoice.GetVolume(), 90);
    EXPECT_EQ(FVoice.GetSpeed(), 1);
    EXPECT_EQ(FVoice.GetPitch(), -1);
}

struct ClampCase {
    const char *Name;
    // Each side is resolved separately, so a configured minimum can work together with the
    // back-end's maximum.
    int32_t ConfiguredMin, ConfiguredMax; // VolumeNotSet: not configured
    int32_t Value;
    const char *Sent;
};

class VolumeClamping : public VoiceTest, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(VolumeClamping, ClampsBeforeTheBackEnd)
{
    const ClampCase &c = GetParam();
    FVoice.FMinVolume = c.ConfiguredMin;
    FVoice.FMaxVolume = c.ConfiguredMax;
    Bind();
    FVoice.SetVolume(c.Value);
    // Comparing the whole list also proves that the value is sent once and that asking the
    // back-end for its limits is not logged.
    EXPECT_EQ(FApi.Calls, (std::vector<std::string>{c.Sent}));
}

// In the inverted row, 10 is raised to the minimum 60 and then lowered to the maximum 40. Clamping
// in the other order would send 60.
INSTANTIATE_TEST_SUITE_P(Voice, VolumeClamping,
                         ::testing::Values(ClampCase{"ConfiguredMaximum", VolumeNotSet, 80, 100, "SetVolume(80)"},
                                           ClampCase{"BackEndMaximum", VolumeNotSet, VolumeNotSet, 150,
                                                     "SetVolume(100)"},
                                           ClampCase{"ConfiguredMinimum", 20, VolumeNotSet, 5, "SetVolume(20)"},
                                           ClampCase{"BackEndMinimum", VolumeNotSet, VolumeNotSet, -3, "SetVolume(0)"},
                                           ClampCase{"InRange", 20, 80, 50, "SetVolume(50)"},
                                           // Minimum first, then maximum: an inverted range ends at the maximum.
                                           ClampCase{"InvertedRange", 60, 40, 10, "SetVolume(40)"}),
                         orve::testing::RowName);

TEST_F(VoiceTest, SpeedAndPitchClampToTheirOwnLimits)
{
    // One limit of each pair is configured and the other comes from the back-end: speed runs from
    // -10 to 3 and pitch from -2 to 10. Swapping the two properties' limits would change the calls
    // below.
    FVoice.FMaxSpeed = 3;
    FVoice.FMinPitch = -2;
    Bind();
    FVoice.SetSpeed(9);
    FVoice.SetSpeed(-20);
    FVoice.SetPitch(-9);
    FVoice.SetPitch(20);
    EXPECT_EQ(FApi.Calls, (std::vector<std::string>{"SetSpeed(3)", "SetSpeed(-10)", "SetPitch(-2)", "SetPitch(10)"}));
}

TEST_F(VoiceTest, UnboundVoiceDoesNothing)
{
    // With this vendor and scanning on, the calls below meet the conditions for the prefix while
    // there is no back-end to use.
    FVoice.FVendor = "Loquendo";
    FVoice.SetVolume(50);
    FVoice.SetSpeed(1);
    FVoice.SetPitch(1);
    FVoice.Speak("ciao", false, true);
    FVoice.SpeakWide(u"ciao", false, true);
    FVoice.SpeakToFile("out.wav", "ciao");
    FVoice.SpeakToFileWide("out.wav", u"ciao");
    FVoice.BeginFileOutput("out.wav");
    FVoice.EndFileOutput();
    FVoice.WaitUntilDone();
    EXPECT_TRUE(FApi.Calls.empty());
}

struct SpeakCase {
    const char *Name;
    const char *Vendor;
    bool Scan;
    bool Queue;
    bool Wide;
    const char *Sent;
    // Length of the prefix put before the text: backslash, P, w and a space make 4; without a
    // prefix it is 0.
    int32_t Offset;
};

class Speaking : public VoiceTest, public ::testing::WithParamInterface<SpeakCase> {};

TEST_P(Speaking, PrefixesScanForLoquendoOnly)
{
    const SpeakCase &c = GetParam();
    FVoice.FVendor = c.Vendor;
    Bind();
    if (c.Wide)
        FVoice.SpeakWide(u"buon giorno", c.Queue, c.Scan);
    else
        FVoice.Speak("buon giorno", c.Queue, c.Scan);
    // Scan shows up solely as the prefix in the text; the flag in the logged call is Queue.
    EXPECT_EQ(FApi.Calls, (std::vector<std::string>{c.Sent}));
    EXPECT_EQ(FApi.FTextOffset, c.Offset);
    if (c.Wide) {
        // The offset doubles as the sign that a prefix is expected, so the row needs no second
        // string for the UTF-16 text.
        EXPECT_EQ(FApi.LastWideText, c.Offset == 4 ? u"\\Pw buon giorno" : u"buon giorno");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Voice, Speaking,
    ::testing::Values(SpeakCase{"LoquendoScan", "LOQUENDO", true, false, false, "Speak(\\Pw buon giorno,false)", 4},
                      SpeakCase{"LoquendoScanQueued", "loquendo", true, true, false, "Speak(\\Pw buon giorno,true)", 4},
                      SpeakCase{"LoquendoNoScan", "Loquendo", false, false, false, "Speak(buon giorno,false)", 0},
                      SpeakCase{"OtherVendorScan", "eSpeak NG", true, false, false, "Speak(buon giorno,false)", 0},
                      SpeakCase{"VendorMustBeExact", "Loquendo TTS", true, false, false, "Speak(buon giorno,false)", 0},
                      SpeakCase{"WideLoquendoScan", "Loquendo", true, false, true, "SpeakWide(\\Pw buon giorno,false)",
                                4},
                      SpeakCase{"WideOtherVendor", "", true, true, true, "SpeakWide(buon giorno,true)", 0}),
    orve::testing::RowName);

TEST_F(VoiceTest, EmptyTextIsNotSpoken)
{
    // Without binding, this test would pass for the wrong reason, as an unbound voice sends
    // nothing either.
    Bind();
    FVoice.Speak("", false, false);
    FVoice.SpeakWide(u"", false, false);
    FVoice.SpeakToFile("out.wav", "");
    FVoice.SpeakToFileWide("out.wav", u"");
    // The list also lacks BeginFileOutput, so empty text does not even start a file.
    EXPECT_TRUE(FApi.Calls.empty());
}

TEST_F(VoiceTest, SpeakToFileWaitsBeforeClosingAndNeverPrefixes)
{
    // This vendor would get the prefix in Speak with scanning on; the plain texts logged below
    // show that file output leaves it out.
    FVoice.FVendor = "Loquendo";
    Bind();
    FVoice.SpeakToFile("out.wav", "uno");
    FVoice.SpeakToFileWide("out2.wav", u"due");
    // The "idle" in EndFileOutput records that speech had ended when the file was closed. Closing
    // without waiting first would break this match.
    EXPECT_EQ(FApi.Calls,
              (std::vector<std::string>{"BeginFileOutput(out.wav)", "Speak(uno,false)", "EndFileOutput(idle)",
                                        "BeginFileOutput(out2.wav)", "SpeakWide(due,false)", "EndFileOutput(idle)"}));
    EXPECT_FALSE(FApi.IsFileOutput());
}

TEST_F(VoiceTest, FileOutputAndWaitForward)
{
    Bind();
    FVoice.BeginFileOutput("a.wav");
    EXPECT_TRUE(FApi.IsFileOutput());
    FVoice.Speak("x", true, false);
    // The wait has to come before EndFileOutput, or the close would not be logged as idle. The
    // wait itself leaves no entry in the list.
    FVoice.WaitUntilDone();
    EXPECT_EQ(GSpeaking, 0);
    FVoice.EndFileOutput();
    EXPECT_EQ(FApi.Calls, (std::vector<std::string>{"BeginFileOutput(a.wav)", "Speak(x,true)", "EndFileOutput(idle)"}));
}

// ---- The back-end base ----
// What the base class does itself, under a recording back-end; what each real
// back-end does with voices, errors and Stop is tested against espeak-ng in
// tests/engines (sapi4_test, sapi5_test).

struct FindCase {
    const char *Name;
    const char *Asked;
    int32_t Expected;
};

class FindVoice : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindVoice, IgnoresCaseFirstMatchWins)
{
    // Entries 0 and 2 differ only in case, so asking for "ITALIAN" gives 0 although entry 2
    // matches it exactly. "élise" finding entry 3 needs case folding beyond ASCII.
    RecordingSpeechAPI api(Voices({"Italian", "English (Great Britain)", "ITALIAN", "Élise"}));
    EXPECT_EQ(api.FindVoice(GetParam().Asked), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(SpeechAPI, FindVoice,
                         ::testing::Values(FindCase{"Exact", "Italian", 0}, FindCase{"OtherCase", "italian", 0},
                                           FindCase{"SecondOfEqualNamesNeverWins", "ITALIAN", 0},
                                           FindCase{"WithPunctuation", "english (great britain)", 1},
                                           FindCase{"AccentedOtherCase", "élise", 3},
                                           FindCase{"Unknown", "Klingon", -1}, FindCase{"Empty", "", -1}),
                         orve::testing::RowName);

TEST(SpeechAPI, PositionOnlyWhileSpeaking)
{
    RecordingSpeechAPI api(Voices({"a"}));
    // The speaking state and word position are globals, set here directly without any speech.
    RecordingSpeechAPI::SetSpeaking(1, 17);
    EXPECT_EQ(api.GetPosition(), 17);
    // Ended: the stored position is no longer reported.
    RecordingSpeechAPI::FinishSpeaking();
    EXPECT_EQ(GWordPosition, 17);
    EXPECT_EQ(api.GetPosition(), 0);
    // Only exactly 1 counts as speaking.
    RecordingSpeechAPI::SetSpeaking(2, 17);
    EXPECT_EQ(api.GetPosition(), 0);
    // Leaves the shared state idle, so that it does not leak into a later test.
    RecordingSpeechAPI::SetSpeaking(0);
}

TEST(SpeechAPI, WaitUntilDone)
{
    auto options = Voices({"a"});
    // Polls are left out of the log by default, which keeps the other tests' call lists free of
    // IsSpeaking entries.
    options.RecordPolls = true;
    RecordingSpeechAPI api(options);
    // Idle: one look and back.
    api.WaitUntilDone();
    // "Create" comes from the constructor, as nothing clears the log here. A single IsSpeaking
    // shows that an idle wait does not loop.
    EXPECT_EQ(api.Calls, (std::vector<std::string>{"Create", "IsSpeaking"}));
    // Speaking: returns once the end notification has come through the queue.
    api.SelectVoice(0);
    api.Speak("ciao", false);
    // Speech counts as started as soon as Speak returns, so the wait below cannot mistake it for
    // idle.
    EXPECT_EQ(GSpeaking, 1);
    api.WaitUntilDone();
    EXPECT_EQ(GSpeaking, 0);
}

TEST(SpeechAPI, NewBackEndResetsTheSpeakingState)
{
    // The first back-end stays alive while the second is built. Both read the same globals, so the
    // second's constructor also takes the first from position 42 back to 0.
    RecordingSpeechAPI first(Voices({"a"}));
    RecordingSpeechAPI::SetSpeaking(1, 42);
    RecordingSpeechAPI second(Voices({"b"}));
    EXPECT_EQ(GSpeaking, 0);
    EXPECT_EQ(GWordPosition, 0);
    EXPECT_EQ(first.GetPosition(), 0);
}

} // namespace
