// The silent sink's clock and buffer, the choice of output, and the wave
// files that the engines write (read back by sox).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "EngineTest.h"
#include "audio.h"

using namespace runtime;
using namespace engines_test;

namespace {

const auto Never = [] { return false; };

TEST(NullSink, HeardFollowsTheClockAndNeverPassesWhatWasWritten)
{
    NullAudioSink sink(1000.0);
    EXPECT_EQ(sink.HeardPosition(), 0u);
    std::vector<int16_t> samples(2205, 0);
    ASSERT_TRUE(sink.Write(samples.data(), samples.size(), Never));
    EXPECT_EQ(sink.WrittenPosition(), 2205u);
    // At 1000 times real time 2205 samples last 0.1 ms; wait until they are heard.
    ASSERT_TRUE(RunUntil([&] { return sink.HeardPosition() == 2205; }, DispatchMessages));
    // The clock stops at what was written: it never runs ahead of it.
    EXPECT_EQ(sink.HeardPosition(), 2205u);
}

TEST(NullSink, AnIdleClockHoldsSoNewSamplesAreHeardFromWhenWritten)
{
    using Clock = std::chrono::steady_clock;
    // Real time, with room for ten seconds.
    NullAudioSink sink(1.0, 10.0);
    std::vector<int16_t> samples(SpeechSampleRate * 5, 0);
    ASSERT_TRUE(sink.Write(samples.data(), 2205, Never));
    ASSERT_TRUE(RunUntil([&] { return sink.HeardPosition() == 2205; }, DispatchMessages));
    // Idle for a while (this is what is tested, not a wait for something):
    // a clock that ran on would count the idle time as heard at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto before = Clock::now();
    ASSERT_TRUE(sink.Write(samples.data(), samples.size(), Never));
    const uint64_t heard = sink.HeardPosition();
    const double elapsed = std::chrono::duration<double>(Clock::now() - before).count();
    // However late this thread was, no more was heard than the time since the write.
    EXPECT_LE(heard - 2205, static_cast<uint64_t>(elapsed * SpeechSampleRate) + 1)
        << "after " << elapsed << " s of " << samples.size() << " samples";
    EXPECT_EQ(sink.WrittenPosition(), 2205 + samples.size());
}

TEST(NullSink, FlushDropsWhatWasNotHeard)
{
    // Twenty seconds at real pace: the flush comes long before their end.
    NullAudioSink sink(1.0, 30.0);
    std::vector<int16_t> samples(SpeechSampleRate * 20, 0);
    ASSERT_TRUE(sink.Write(samples.data(), samples.size(), Never));
    sink.Flush();
    EXPECT_EQ(sink.WrittenPosition(), sink.HeardPosition());
    EXPECT_LT(sink.WrittenPosition(), samples.size());
}

TEST(NullSink, FullBufferBlocksTheWriterUntilCancelled)
{
    // One second of buffer at real pace: a minute of sound cannot all go in
    // before the writer is cancelled, however slow this thread is.
    NullAudioSink sink(1.0, 1.0);
    std::vector<int16_t> samples(60 * SpeechSampleRate, 0);
    std::atomic<bool> cancel{false};
    std::atomic<bool> result{true};
    std::thread writer([&] { result = sink.Write(samples.data(), samples.size(), [&] { return cancel.load(); }); });
    ASSERT_TRUE(
        RunUntil([&] { return sink.WrittenPosition() >= static_cast<uint64_t>(SpeechSampleRate); }, DispatchMessages));
    EXPECT_LT(sink.WrittenPosition(), samples.size());
    cancel = true;
    writer.join();
    EXPECT_FALSE(result);
    EXPECT_LT(sink.WrittenPosition(), samples.size());
}

TEST(AudioChoice, ReadFromTheEnvironment)
{
    struct Row {
        const char *Value;
        AudioChoice Expected;
    };
    const Row rows[] = {{"pulse", AudioChoice::Pulse},
                        {"null", AudioChoice::Null},
                        {"", AudioChoice::Auto},
                        {"alsa", AudioChoice::Auto}};
    const std::string saved = std::getenv("QUELVOX_AUDIO") ? std::getenv("QUELVOX_AUDIO") : "";
    for (const Row &r : rows) {
        setenv("QUELVOX_AUDIO", r.Value, 1);
        EXPECT_EQ(AudioChoiceFromEnvironment(), r.Expected) << r.Value;
    }
    unsetenv("QUELVOX_AUDIO");
    EXPECT_EQ(AudioChoiceFromEnvironment(), AudioChoice::Auto);
    setenv("QUELVOX_AUDIO", saved.c_str(), 1);

    const std::string speed = std::getenv("QUELVOX_NULL_SPEED") ? std::getenv("QUELVOX_NULL_SPEED") : "";
    const std::pair<const char *, double> speeds[] = {{"4", 4.0}, {"2.5", 2.5}, {"0", 1.0}, {"-3", 1.0}, {"fast", 1.0}};
    for (const auto &[value, expected] : speeds) {
        setenv("QUELVOX_NULL_SPEED", value, 1);
        EXPECT_DOUBLE_EQ(NullSpeedFromEnvironment(), expected) << value;
    }
    setenv("QUELVOX_NULL_SPEED", speed.c_str(), 1);
}

TEST(AudioChoice, NullIsSilentAndServerlessAutoFallsBackToSilence)
{
    EXPECT_EQ(OpenAudioSink(AudioChoice::Null)->Kind(), "null");
    // A sound server address that nothing answers.
    const char *saved = std::getenv("PULSE_SERVER");
    const std::string keep = saved ? saved : "";
    TTempFolder dir;
    setenv("PULSE_SERVER", ("unix:" + dir / "none").c_str(), 1);
    EXPECT_EQ(OpenAudioSink(AudioChoice::Auto)->Kind(), "null");
    if (saved)
        setenv("PULSE_SERVER", keep.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
}

uint32_t Le32(const std::string &B, size_t At)
{
    return static_cast<uint8_t>(B[At]) | static_cast<uint8_t>(B[At + 1]) << 8 | static_cast<uint8_t>(B[At + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(B[At + 3])) << 24;
}

uint64_t Le64(const std::string &B, size_t At)
{
    return Le32(B, At) | uint64_t(Le32(B, At + 4)) << 32;
}

// A regular file keeps room for 64-bit sizes (a JUNK chunk) and becomes RF64
// in place when its RIFF size passes the limit; the real limit is 4 GiB, a
// lower one stands for it here.
TEST(WaveFile, HeaderSizesAreRightAndSoxReadsIt)
{
    TTempFolder dir;
    constexpr uint64_t Header = 80;
    struct Row {
        const char *Name;
        size_t Samples;
        uint64_t RiffLimit;
        bool Rf64;
    };
    const uint64_t Real = WaveFileWriter::RiffSizeLimit;
    for (const Row &r :
         {Row{"empty.wav", 0, Real, false}, Row{"short.wav", 1, Real, false}, Row{"second.wav", 22050, Real, false},
          // The RIFF size is 72 + the data bytes: exactly the limit stays RIFF.
          Row{"at-limit.wav", 500, 72 + 1000, false}, Row{"past-limit.wav", 501, 72 + 1000, true},
          Row{"large.wav", 22050, 10000, true}}) {
        SCOPED_TRACE(r.Name);
        const std::string path = dir / r.Name;
        WaveFileWriter w(r.RiffLimit);
        ASSERT_TRUE(w.Open(path));
        std::vector<int16_t> samples(r.Samples, 1000);
        w.Write(samples.data(), samples.size());
        ASSERT_TRUE(w.Close()) << w.Error();
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const uint64_t data = 2 * r.Samples;
        ASSERT_EQ(bytes.size(), Header + data);
        EXPECT_EQ(bytes.substr(0, 4), r.Rf64 ? "RF64" : "RIFF");
        EXPECT_EQ(Le32(bytes, 4), r.Rf64 ? 0xFFFFFFFFu : Header - 8 + data);
        EXPECT_EQ(bytes.substr(8, 4), "WAVE");
        EXPECT_EQ(bytes.substr(12, 4), r.Rf64 ? "ds64" : "JUNK");
        EXPECT_EQ(Le32(bytes, 16), 28u);
        EXPECT_EQ(Le64(bytes, 20), r.Rf64 ? Header - 8 + data : 0);
        EXPECT_EQ(Le64(bytes, 28), r.Rf64 ? data : 0);
        EXPECT_EQ(Le64(bytes, 36), r.Rf64 ? r.Samples : 0);
        EXPECT_EQ(Le32(bytes, 44), 0u); // no table of other chunks' sizes
        EXPECT_EQ(bytes.substr(48, 4), "fmt ");
        EXPECT_EQ(Le32(bytes, 52), 16u);
        EXPECT_EQ(bytes.substr(72, 4), "data");
        EXPECT_EQ(Le32(bytes, 76), r.Rf64 ? 0xFFFFFFFFu : data);
        // The unit reads back what it wrote, as the MP3 conversion will.
        WaveHeader header;
        ASSERT_TRUE(ReadWaveHeader(path, header));
        EXPECT_EQ(header.Channels, 1);
        EXPECT_EQ(header.SampleRate, 22050u);
        EXPECT_EQ(header.DataSize, data);
        EXPECT_EQ(header.DataOffset, Header);
        const SoxInfo info = ReadWithSox(path);
        ASSERT_TRUE(info.Ok);
        EXPECT_EQ(info.Rate, "22050");
        EXPECT_EQ(info.Channels, "1");
        EXPECT_EQ(info.Bits, "16");
        EXPECT_EQ(info.Samples, static_cast<long long>(r.Samples));
    }
}

// The reader takes the files other programs write: the plain 44-byte header,
// RF64 with its sizes in ds64, and refuses what breaks the layout.
TEST(WaveFile, ReaderTakesPlainAndRf64Headers)
{
    TTempFolder dir;
    const auto chunk = [](const char *Tag, const std::string &Body) {
        std::string c(Tag, 4);
        for (int i = 0; i < 4; ++i)
            c += static_cast<char>(Body.size() >> (8 * i));
        return c + Body;
    };
    const auto le = [](uint64_t V, int Bytes) {
        std::string b;
        for (int i = 0; i < Bytes; ++i)
            b += static_cast<char>(V >> (8 * i));
        return b;
    };
    const std::string format = chunk("fmt ", le(1, 2) + le(1, 2) + le(16000, 4) + le(32000, 4) + le(2, 2) + le(16, 2));
    const std::string samples(10, '\x01');
    const std::string ds64 = chunk("ds64", le(99, 8) + le(10, 8) + le(5, 8) + le(0, 4));
    const std::string data = "data" + le(10, 4) + samples;
    const std::string unknownData = std::string("data") + le(0xFFFFFFFF, 4) + samples;
    struct Row {
        const char *Name;
        std::string Bytes;
        bool Accepted;
        uint64_t Offset;
    };
    for (const Row &r :
         {Row{"plain", "RIFF" + le(46, 4) + "WAVE" + format + data, true, 44},
          Row{"rf64", "RF64" + le(0xFFFFFFFF, 4) + "WAVE" + ds64 + format + unknownData, true, 80},
          Row{"odd junk", "RIFF" + le(0, 4) + "WAVE" + chunk("JUNK", "abc") + '\0' + format + data, true, 56},
          Row{"rf64 without ds64", "RF64" + le(0, 4) + "WAVE" + format + unknownData, false, 0},
          Row{"ds64 in riff", "RIFF" + le(0, 4) + "WAVE" + ds64 + format + data, false, 0},
          Row{"data not after fmt", "RIFF" + le(0, 4) + "WAVE" + format + chunk("LIST", "ab") + data, false, 0}}) {
        SCOPED_TRACE(r.Name);
        const std::string path = dir / "in.wav";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << r.Bytes;
        WaveHeader header;
        ASSERT_EQ(ReadWaveHeader(path, header), r.Accepted);
        if (!r.Accepted)
            continue;
        EXPECT_EQ(header.SampleRate, 16000u);
        EXPECT_EQ(header.DataSize, 10u);
        EXPECT_EQ(header.DataOffset, r.Offset);
    }
}

TEST(WaveFile, UncreatableFileIsAnErrorAndWritesNothing)
{
    TTempFolder dir;
    WaveFileWriter w;
    EXPECT_FALSE(w.Open(dir / "missing/folder/out.wav"));
    EXPECT_NE(w.Error().find("cannot create"), std::string::npos);
    const int16_t s[4] = {};
    w.Write(s, 4);
    EXPECT_FALSE(w.IsOpen());
}

} // namespace
