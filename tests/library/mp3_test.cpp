// The MP3 conversion of wave files and the LAME stream layer under it,
// checked with real decoders (mpg123, sox).
#include <cstring>

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "LibraryTestSupport.h"
#include "MP3export.h"
#include "RowNames.h"
#include "lame_enc.h"

namespace quelvox::testing {
namespace {

using namespace runtime;

// Runs a conversion and gives its failure message ("" when it succeeded).
std::string Convert(const std::string &Wave, const std::string &Mp3)
{
    // EMp3Error is the single type turned into text. Anything else leaves this helper and fails
    // the test as an unexpected exception, so a comparison with "" also checks the kind of
    // failure.
    try {
        ConvertWaveToMp3(Wave, Mp3);
        return "";
    } catch (const EMp3Error &e) {
        return e.what();
    }
}

class Mp3Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The bit rate and the abort flag are globals that the converter reads. The rate is put
        // back in TearDown and the flag is lowered here, so that a test that changes either does
        // not affect the next one.
        FSavedBitRate = Mp3BitRate;
        ConversionAborted = false;
    }
    void TearDown() override { Mp3BitRate = FSavedBitRate; }

    // Under the default name a second call overwrites the first wave; tests that need several
    // inputs pass a name for each.
    std::string Wave(const TWaveSpec &Spec, const std::string &Name = "in.wav")
    {
        const std::string path = Dir / Name;
        WriteFile(path, MakeWave(Spec));
        return path;
    }

    TTempFolder Dir;
    int32_t FSavedBitRate = 64;
};

// The expected channels and seconds stand apart from the input format because the two differ when
// a wave has more than two channels.
struct TConvertCase {
    const char *Name;
    uint16_t Channels;
    uint32_t Rate;
    int32_t BitRate;
    int ExpectedChannels;
    double ExpectedSeconds;
};

using orve::testing::PrintTo;

// WithParamInterface adds the parameter without a second ::testing::Test base, which TestWithParam
// would bring in beside the one Mp3Test already has.
class Mp3ConvertTest : public Mp3Test, public ::testing::WithParamInterface<TConvertCase> {};

TEST_P(Mp3ConvertTest, WritesAFileThatDecodesWithTheWaveFormatAndBitRate)
{
    const TConvertCase &c = GetParam();
    Mp3BitRate = c.BitRate;
    const std::string mp3 = Dir / "out.mp3";
    ASSERT_EQ(Convert(Wave({c.Channels, c.Rate, 1.5, "", -1, ""}), mp3), "");
    const TAudioInfo info = AudioInfo(mp3);
    EXPECT_TRUE(info.Decodes);
    EXPECT_EQ(info.Channels, c.ExpectedChannels);
    EXPECT_EQ(info.Rate, static_cast<int>(c.Rate));
    EXPECT_EQ(info.BitRate, c.BitRate);
    // An MP3 holds whole frames plus the encoder's padding, so its length cannot match exactly. At
    // 22050 Hz a frame of 576 samples lasts about 26 ms, and 0.1 s leaves room for a few of them.
    EXPECT_NEAR(info.Seconds, c.ExpectedSeconds, 0.1);
}

// In the four-channel row, 1.5 s at 22050 Hz is 33075 sample groups of four, or 132300 samples.
// Read in pairs they make 66150 stereo frames, which play for 3.0 s at the same rate.
INSTANTIATE_TEST_SUITE_P(Formats, Mp3ConvertTest,
                         ::testing::Values(TConvertCase{"Mono22050At64", 1, 22050, 64, 1, 1.5},
                                           TConvertCase{"Stereo44100At128", 2, 44100, 128, 2, 1.5},
                                           TConvertCase{"Mono16000At32", 1, 16000, 32, 1, 1.5},
                                           // Any channel count but 1 is read as interleaved stereo.
                                           TConvertCase{"FourChannelsAsStereo", 4, 22050, 64, 2, 3.0}),
                         orve::testing::RowName);

struct TBadWaveCase {
    const char *Name;
    std::string Bytes;
};

class Mp3BadWaveTest : public Mp3Test, public ::testing::WithParamInterface<TBadWaveCase> {};

TEST_P(Mp3BadWaveTest, IsRefusedAndNoMp3FileIsCreated)
{
    const std::string wave = Dir / "bad.wav";
    WriteFile(wave, GetParam().Bytes);
    const std::string mp3 = Dir / "out.mp3";
    EXPECT_EQ(Convert(wave, mp3), "Bad wave file");
    // The header has to be judged before the output is opened, otherwise a refused wave would
    // leave an empty MP3 behind.
    EXPECT_FALSE(Exists(mp3));
}

// Takes the bytes by value, so the shared GoodWave stays as it is, and replaces as many bytes as
// it inserts, so later offsets do not move.
std::string Patched(std::string Bytes, size_t Offset, const std::string &With)
{
    return Bytes.replace(Offset, With.size(), With);
}

const std::string GoodWave = MakeWave({1, 22050, 0.1, "", -1, ""});

// Offsets 0, 8, 12 and 16 hold the RIFF id, the WAVE id, the fmt id and the fmt size, stored low
// byte first. The patched size is therefore 0xFFFFFFF0; added to offset 20 in 32 bits it would
// wrap round to 4 and look like a place inside the file.
INSTANTIATE_TEST_SUITE_P(
    Headers, Mp3BadWaveTest,
    ::testing::Values(TBadWaveCase{"Empty", ""}, TBadWaveCase{"ShorterThanTheHeader", GoodWave.substr(0, 35)},
                      TBadWaveCase{"NoRiff", Patched(GoodWave, 0, "RIFX")},
                      TBadWaveCase{"NoWave", Patched(GoodWave, 8, "AVI ")},
                      TBadWaveCase{"NoFmt", Patched(GoodWave, 12, "junk")},
                      TBadWaveCase{"ChunkBetweenFmtAndData", MakeWave({1, 22050, 0.1, "LIST\4\0\0\0INFO", -1, ""})},
                      TBadWaveCase{"FmtSizePastTheEnd", Patched(GoodWave, 16, std::string("\xF0\xFF\xFF\xFF", 4))},
                      TBadWaveCase{"HeaderEndsBeforeData", GoodWave.substr(0, 40)}),
    orve::testing::RowName);

// A file that cannot be opened gives the same message as a malformed one, so callers cannot tell
// the two apart by the text.
TEST_F(Mp3Test, AMissingWaveFileIsABadWaveFile)
{
    EXPECT_EQ(Convert(Dir / "missing.wav", Dir / "out.mp3"), "Bad wave file");
    EXPECT_FALSE(Exists(Dir / "out.mp3"));
}

TEST_F(Mp3Test, DataSizeDecidesWhatIsEncoded)
{
    // The same samples: an odd data size loses its last byte, and a file that
    // ends before its data size encodes what it holds; both give the MP3 of
    // the exact data.
    const std::string exact = Dir / "exact.mp3";
    const TWaveSpec spec{1, 22050, 0.5, "", -1, ""};
    // 0.5 s at 22050 Hz is 11025 samples of two bytes, 22050 bytes. The odd case announces 22051
    // and the short one 88200.
    const long long bytes = static_cast<long long>(0.5 * 22050) * 2;
    ASSERT_EQ(Convert(Wave(spec, "exact.wav"), exact), "");

    TWaveSpec odd = spec;
    odd.DataSizeOverride = bytes + 1;
    // The extra byte is really in the file, so it is the rounding down to whole samples that drops
    // it and not the end of the file.
    odd.Trailer = "x";
    ASSERT_EQ(Convert(Wave(odd, "odd.wav"), Dir / "odd.mp3"), "");
    EXPECT_EQ(ReadFile(Dir / "odd.mp3"), ReadFile(exact));

    TWaveSpec shortFile = spec;
    shortFile.DataSizeOverride = bytes * 4;
    ASSERT_EQ(Convert(Wave(shortFile, "short.wav"), Dir / "short.mp3"), "");
    EXPECT_EQ(ReadFile(Dir / "short.mp3"), ReadFile(exact));
}

TEST_F(Mp3Test, EmptyDataGivesWhatTheFlushProduces)
{
    const std::string mp3 = Dir / "empty.mp3";
    ASSERT_EQ(Convert(Wave({1, 22050, 0, "", -1, ""}), mp3), "");
    EXPECT_TRUE(Exists(mp3));
    // With no samples, what the encoder emits on closing is all there is. The bound is loose: 2000
    // bytes at 64 kbit/s would be a quarter of a second.
    EXPECT_LT(FileSize(mp3), 2000);
}

TEST_F(Mp3Test, AnExistingMp3FileIsReplaced)
{
    const std::string mp3 = Dir / "out.mp3";
    // Half a second at 64 kbit/s takes about 4000 bytes, so a file that was overwritten without
    // being truncated would still measure 100000.
    WriteFile(mp3, std::string(100000, 'x'));
    ASSERT_EQ(Convert(Wave({1, 22050, 0.5, "", -1, ""}), mp3), "");
    EXPECT_TRUE(AudioInfo(mp3).Decodes);
    EXPECT_LT(FileSize(mp3), 100000);
}

TEST_F(Mp3Test, FailuresLeaveNoPartialMp3File)
{
    // A rate no audio has.
    EXPECT_EQ(Convert(Wave({1, 0, 0.5, "", -1, ""}), Dir / "rate.mp3"), "Cannot init stream");
    EXPECT_FALSE(Exists(Dir / "rate.mp3"));

    const std::string wave = Wave({1, 22050, 2, "", -1, ""});
    // An output that cannot be opened is reported with the same message as a write that fails
    // later.
    EXPECT_EQ(Convert(wave, Dir / "missing-folder/out.mp3"), "Write error");

    // A device that takes no data: the failure is reported and the device
    // itself is left alone.
    EXPECT_EQ(Convert(wave, "/dev/full"), "Write error");
    // A cleanup that deletes the failed output by its name must skip whatever is not a regular
    // file; with enough rights it would remove the device node.
    struct stat st;
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(Mp3Test, AbortStopsAtTheNextChunkAndLeavesACompleteShorterFile)
{
    // The first dispatch comes after 64 chunks; the host's handler aborts there.
    const std::string wave = Wave({1, 22050, 20, "", -1, ""});
    const std::string mp3 = Dir / "out.mp3";
    int calls = 0;
    // The source goes to the default main context and runs when the conversion dispatches it. It
    // gets the address of a local, which holds because it runs once and removes itself before
    // Convert returns.
    g_idle_add(
        [](gpointer Calls) -> gboolean {
            ++*static_cast<int *>(Calls);
            ConversionAborted = true;
            return G_SOURCE_REMOVE;
        },
        &calls);
    // An abort is not an error: the conversion returns normally and the frames encoded so far are
    // finished into a playable file.
    ASSERT_EQ(Convert(wave, mp3), "");
    EXPECT_EQ(calls, 1);
    const TAudioInfo info = AudioInfo(mp3);
    EXPECT_TRUE(info.Decodes);
    // 64 chunks of 576 samples at 22050 Hz: 1.67 s of the 20.
    EXPECT_NEAR(info.Seconds, 64 * 576 / 22050.0, 0.2);
}

TEST_F(Mp3Test, AnAbortBeforeTheConversionIsForgottenWhenItStarts)
{
    ConversionAborted = true;
    const std::string mp3 = Dir / "out.mp3";
    // All 3 s come out, so the flag counts only when raised while a conversion is running.
    ASSERT_EQ(Convert(Wave({1, 22050, 3, "", -1, ""}), mp3), "");
    EXPECT_NEAR(AudioInfo(mp3).Seconds, 3, 0.1);
}

// ---- the LAME stream layer ----

BE_CONFIG Config(uint32_t Rate, int32_t Mode, uint32_t BitRate)
{
    BE_CONFIG cfg;
    // Zeroing the whole structure gives the fields not set below a defined value.
    std::memset(&cfg, 0, sizeof cfg);
    cfg.dwConfig = BE_CONFIG_LAME;
    cfg.format.LHV1.dwStructVersion = 1;
    cfg.format.LHV1.dwStructSize = sizeof cfg;
    cfg.format.LHV1.dwSampleRate = Rate;
    cfg.format.LHV1.dwReSampleRate = Rate;
    cfg.format.LHV1.nMode = Mode;
    cfg.format.LHV1.dwBitrate = BitRate;
    cfg.format.LHV1.dwMaxBitrate = BitRate;
    cfg.format.LHV1.nPreset = LQP_HIGH_QUALITY;
    return cfg;
}

struct TStreamCase {
    const char *Name;
    uint32_t Rate;
    int32_t Mode;
    // Counts samples over all channels, whereas the buffer size follows the samples of one
    // channel: 48000 Hz stereo takes 2 * 1152 = 2304 samples, yet needs 1.25 * 1152 + 7200 = 8640
    // bytes.
    uint32_t Samples;
    uint32_t BufferSize;
};

class LameStreamTest : public ::testing::TestWithParam<TStreamCase> {};

TEST_P(LameStreamTest, ChunkAndBufferSizesFollowTheOutputFormat)
{
    const TStreamCase &c = GetParam();
    const BE_CONFIG cfg = Config(c.Rate, c.Mode, 64);
    uint32_t samples = 0, bufferSize = 0;
    HBE_STREAM stream = 0;
    ASSERT_EQ(beInitStream(&cfg, &samples, &bufferSize, &stream), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(samples, c.Samples);
    EXPECT_EQ(bufferSize, c.BufferSize);

    // A chunk larger than announced would overrun the output buffer.
    std::vector<int16_t> input(samples + 2, 0);
    std::vector<uint8_t> output(bufferSize);
    uint32_t produced = 0;
    // Two samples more keep a stereo chunk even. The refusal must leave the stream usable, since
    // the next call encodes a proper chunk on it.
    EXPECT_EQ(beEncodeChunk(stream, samples + 2, input.data(), output.data(), &produced), BE_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(beEncodeChunk(stream, samples, input.data(), output.data(), &produced), BE_ERR_SUCCESSFUL);
    // Deinit writes the frames still held by the encoder into the output buffer, so it comes
    // before the close that ends the handle.
    EXPECT_EQ(beDeinitStream(stream, output.data(), &produced), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(beCloseStream(stream), BE_ERR_SUCCESSFUL);
}

// One MPEG frame a chunk (576 samples a channel below 32 kHz, 1152 from
// there), and LAME's documented worst case for its output: 1.25 times the
// samples a channel, plus 7200 bytes.
INSTANTIATE_TEST_SUITE_P(Formats, LameStreamTest,
                         ::testing::Values(TStreamCase{"Mono22050", 22050, BE_MP3_MODE_MONO, 576, 7920},
                                           TStreamCase{"Stereo22050", 22050, BE_MP3_MODE_STEREO, 1152, 7920},
                                           TStreamCase{"Mono44100", 44100, BE_MP3_MODE_MONO, 1152, 8640},
                                           TStreamCase{"Stereo48000", 48000, BE_MP3_MODE_STEREO, 2304, 8640},
                                           TStreamCase{"Stereo8000", 8000, BE_MP3_MODE_STEREO, 1152, 7920}),
                         orve::testing::RowName);

TEST(LameStream, RefusesWhatItCannotEncode)
{
    uint32_t samples = 0, bufferSize = 0;
    HBE_STREAM stream = 0;
    BE_CONFIG cfg = Config(22050, BE_MP3_MODE_MONO, 64);
    cfg.dwConfig = BE_CONFIG_MP3;
    EXPECT_EQ(beInitStream(&cfg, &samples, &bufferSize, &stream), BE_ERR_INVALID_FORMAT);
    cfg = Config(0, BE_MP3_MODE_MONO, 64);
    EXPECT_NE(beInitStream(&cfg, &samples, &bufferSize, &stream), BE_ERR_SUCCESSFUL);
    cfg = Config(1, BE_MP3_MODE_MONO, 64);
    EXPECT_NE(beInitStream(&cfg, &samples, &bufferSize, &stream), BE_ERR_SUCCESSFUL);
    // This rate is above 2147483647 and would turn negative in a signed 32-bit integer, the type
    // LAME takes for sample rates.
    cfg = Config(4000000000u, BE_MP3_MODE_MONO, 64);
    EXPECT_NE(beInitStream(&cfg, &samples, &bufferSize, &stream), BE_ERR_SUCCESSFUL);
    EXPECT_NE(beInitStream(nullptr, &samples, &bufferSize, &stream), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(beCloseStream(0), BE_ERR_INVALID_HANDLE);
}

// LAME can put a tag frame at the head of a file, marked Xing for variable and Info for constant
// bit rate. Searching all the bytes for both marks shows that neither was written.
TEST_F(Mp3Test, TheFileCarriesNoXingOrInfoFrame)
{
    const std::string mp3 = Dir / "out.mp3";
    ASSERT_EQ(Convert(Wave({1, 22050, 1, "", -1, ""}), mp3), "");
    const std::string data = ReadFile(mp3);
    EXPECT_EQ(data.find("Xing"), std::string::npos);
    EXPECT_EQ(data.find("Info"), std::string::npos);
}

} // namespace
} // namespace quelvox::testing
