// What both speech interfaces promise alike, one table over the two
// back-ends: every word at its offset in the back-end's units, a queued text
// after the current one, wave files that sox reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "EngineTest.h"
#include "RowNames.h"
#include "SapiWrap4.h"
#include "SapiWrap5.h"
#include "encoding.h"
#include "sapi4.h"
#include "sapi5.h"

using namespace quelvox;
using namespace engines_test;

namespace {

const std::string Italian = "Perché la città è già chiusa? Sì, però domani riaprirà.";
const std::u16string ItalianWide = u"Perché la città è già chiusa? Sì, però domani riaprirà.";

struct TBackEnd {
    const char *Name;
    bool Sapi4;
};

using orve::testing::PrintTo;

std::unique_ptr<TSpeechAPI> Make(const TBackEnd &B)
{
    if (B.Sapi4)
        return std::make_unique<TSpeechAPI4>();
    return std::make_unique<TSpeechAPI5>();
}

void OpenItalian(TSpeechAPI &Api)
{
    ASSERT_TRUE(Api.IsReady());
    const int32_t index = Api.FindVoice("Italian");
    ASSERT_GE(index, 0);
    ASSERT_TRUE(Api.SelectVoice(index));
}

// One text through one back-end: as 8-bit text or as UTF-16, and the offsets
// the back-end reports (SAPI 4 counts bytes of UTF-8, SAPI 5 UTF-16 units).
struct TPositionCase {
    const char *Name;
    TBackEnd BackEnd;
    bool Wide;
    std::string Text;
    std::vector<int32_t> Expected;
};

const TBackEnd Sapi5{"Sapi5", false};
const TBackEnd Sapi4{"Sapi4", true};

// "città" and "è" are two bytes each in UTF-8: the later words move along in
// bytes, not in UTF-16 units.
const TPositionCase PositionCases[] = {
    {"Sapi5Utf16", Sapi5, true, Italian, {0, 7, 10, 16, 18, 22, 30, 34, 39, 46}},
    {"Sapi5EightBit", Sapi5, false, "Lunedì più caffè, poi città.", {0, 7, 11, 18, 22}},
    {"Sapi4EightBit", Sapi4, false, Italian, {0, 8, 11, 18, 21, 26, 34, 39, 45, 52}},
    {"Sapi4Utf16", Sapi4, true, "Lunedì più caffè.", {0, 8, 13}},
};

class BackEndPositions : public ::testing::TestWithParam<TPositionCase> {
protected:
    void SetUp() override { setenv("QUELVOX_NULL_SPEED", "4", 1); }
    void TearDown() override { setenv("QUELVOX_NULL_SPEED", "20", 1); }
};

TEST_P(BackEndPositions, EveryWordOnceAtItsOffset)
{
    const TPositionCase &c = GetParam();
    auto api = Make(c.BackEnd);
    OpenItalian(*api);
    const std::u16string wide(platform::encoding::Utf8ToUtf16(c.Text));
    const auto seen = SpokenPositions(*api, [&] {
        if (c.Wide)
            api->SpeakWide(wide, false);
        else
            api->Speak(c.Text, false);
    });
    EXPECT_EQ(seen, c.Expected);
    EXPECT_EQ(api->GetPosition(), 0);
    // SAPI 4 engines are handed UTF-8, SAPI 5 voices UTF-16, whatever the caller gave.
    if (c.BackEnd.Sapi4)
        EXPECT_EQ(static_cast<TSpeechAPI4 &>(*api).Central()->LastText(), c.Text);
    else
        EXPECT_EQ(static_cast<TSpeechAPI5 &>(*api).Voice()->LastText(), wide);
}

INSTANTIATE_TEST_SUITE_P(Texts, BackEndPositions, ::testing::ValuesIn(PositionCases), orve::testing::RowName);

class BackEnds : public ::testing::TestWithParam<TBackEnd> {
protected:
    void TearDown() override { setenv("QUELVOX_NULL_SPEED", "20", 1); }
};

// The second text is counted from its own start, which the first text's
// last word is not.
TEST_P(BackEnds, QueuedTextFollowsTheCurrentOne)
{
    setenv("QUELVOX_NULL_SPEED", "4", 1);
    auto api = Make(GetParam());
    OpenItalian(*api);
    const auto seen = SpokenPositions(*api, [&] {
        api->SpeakWide(ItalianWide, false);
        api->SpeakWide(u"Buona sera a tutti.", true);
        EXPECT_EQ(GSpeaking, 1);
    });
    std::vector<int32_t> expected = GetParam().Sapi4 ? WordStarts(Italian) : WordStarts(ItalianWide);
    for (int32_t p : {0, 6, 11, 13})
        expected.push_back(p);
    EXPECT_EQ(seen, expected);
}

TEST_P(BackEnds, WaveFileOutputThatSoxReads)
{
    TTempFolder dir;
    auto api = Make(GetParam());
    OpenItalian(*api);
    const int32_t index = api->VoiceIndex();
    const std::string path = dir / "frase.wav";
    // An older file of that name is replaced.
    WriteFile(path, "an older file of that name");
    api->BeginFileOutput(path);
    EXPECT_TRUE(api->IsFileOutput());
    EXPECT_EQ(api->VoiceIndex(), index);
    api->SpeakWide(ItalianWide, false);
    api->WaitUntilDone();
    api->EndFileOutput();
    EXPECT_EQ(api->TakeError(), 0);
    EXPECT_FALSE(api->IsFileOutput());
    EXPECT_EQ(api->VoiceIndex(), index);
    const SoxInfo info = ReadWithSox(path);
    ASSERT_TRUE(info.Ok);
    EXPECT_EQ(info.Rate, "22050");
    EXPECT_EQ(info.Channels, "1");
    EXPECT_EQ(info.Bits, "16");
    // A sentence of ten words lasts seconds, not milliseconds.
    EXPECT_GT(info.Samples, 22050);
    const auto samples = ReadSamples(path);
    EXPECT_TRUE(std::any_of(samples.begin(), samples.end(), [](int16_t S) { return S > 1000 || S < -1000; }));
}

INSTANTIATE_TEST_SUITE_P(Interfaces, BackEnds, ::testing::Values(Sapi5, Sapi4), orve::testing::RowName);

} // namespace
