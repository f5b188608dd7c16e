// What only the speech engine tests share: word starts of a text, the words a
// voice reported, running a command without a shell, reading back what the
// engines wrote.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "QueueSupport.h"
#include "SapiWrap.h"
#include "TestSupport.h"
#include "speech_channel.h"
#include "wave_file.h"

namespace engines_test {

using orve::testing::DispatchMessages;
using orve::testing::DispatchMessagesFor;
using orve::testing::RunUntil;
using orve::testing::TTempFolder;
using orve::testing::WriteFile;

inline bool IsWordChar(char32_t C)
{
    return !(C == ' ' || C == ',' || C == '.' || C == '?' || C == '!' || C == ':' || C == ';');
}

// Where each word of Text begins, in code units of the string type.
template <typename S> std::vector<int32_t> WordStarts(const S &Text)
{
    std::vector<int32_t> starts;
    bool inWord = false;
    for (size_t i = 0; i < Text.size(); ++i) {
        const auto c = static_cast<char32_t>(static_cast<std::make_unsigned_t<typename S::value_type>>(Text[i]));
        const bool word = IsWordChar(c);
        if (word && !inWord)
            starts.push_back(static_cast<int32_t>(i));
        inWord = word;
    }
    return starts;
}

// Every word event a voice delivers while the log lives, as Position reads
// the back-end right after the event's handler ran: the event stream itself,
// so no word is lost when the test thread is late (the channel hands every
// event that fell due in one message). After runs on each entry, on the
// owner's thread, and may stop or change the voice.
class TWordLog {
public:
    explicit TWordLog(
        std::function<int32_t()> Position = [] { return quelvox::GWordPosition; },
        std::function<void(size_t)> After = {})
        : FPosition(std::move(Position)), FAfter(std::move(After))
    {
        runtime::testing::ObserveEvents([this](const runtime::SpeechEvent &Event) {
            if (Event.Kind != runtime::SpeechEvent::Word)
                return;
            FSeen.push_back(FPosition());
            FSpeaking.push_back(quelvox::GSpeaking);
            if (FAfter)
                FAfter(FSeen.size());
        });
    }
    ~TWordLog() { runtime::testing::ObserveEvents(nullptr); }
    TWordLog(const TWordLog &) = delete;
    TWordLog &operator=(const TWordLog &) = delete;

    const std::vector<int32_t> &Seen() const { return FSeen; }
    // GSpeaking after each word: 1 unless a word came outside its utterance.
    const std::vector<int32_t> &Speaking() const { return FSpeaking; }

private:
    std::function<int32_t()> FPosition;
    std::function<void(size_t)> FAfter;
    std::vector<int32_t> FSeen;
    std::vector<int32_t> FSpeaking;
};

// Speaks through Speak and returns the logged positions of every word once
// the voice is done (see TWordLog for Position and After).
inline std::vector<int32_t> SpokenPositions(
    quelvox::TSpeechAPI &Api, const std::function<void()> &Speak,
    std::function<int32_t()> Position = [] { return quelvox::GWordPosition; }, std::function<void(size_t)> After = {})
{
    TWordLog log(std::move(Position), std::move(After));
    Speak();
    EXPECT_TRUE(RunUntil(
        [&] {
            if (Api.IsSpeaking() != 0)
                return false;
            // Idle: every event was posted to this thread's queue, and may
            // still wait there (all of them, on a loaded machine).
            quelvox::ProcessMessages();
            return Api.IsSpeaking() == 0 && quelvox::GSpeaking == 0;
        },
        DispatchMessages));
    // A word spoken before the utterance started, or after it ended, is a fault too.
    for (size_t i = 0; i < log.Speaking().size(); ++i)
        EXPECT_EQ(log.Speaking()[i], 1) << "word " << i << " came while the voice was not speaking";
    return log.Seen();
}

// Runs Argv (no shell) and returns its standard output; Ok false if it did not exit with 0.
inline std::string Run(const std::vector<std::string> &Argv, bool *Ok = nullptr)
{
    std::vector<char *> args;
    for (const auto &a : Argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    gchar *out = nullptr;
    gint status = 0;
    GError *error = nullptr;
    const bool ran = g_spawn_sync(nullptr, args.data(), nullptr,
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                                  nullptr, &out, nullptr, &status, &error);
    std::string text = out ? out : "";
    g_free(out);
    if (error)
        g_error_free(error);
    if (Ok)
        *Ok = ran && g_spawn_check_wait_status(status, nullptr);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// What sox reads from a wave file: rate, channels, bits and sample count.
struct SoxInfo {
    bool Ok = false;
    std::string Rate, Channels, Bits;
    long long Samples = -1;
};

inline SoxInfo ReadWithSox(const std::string &Path)
{
    SoxInfo info;
    bool a = false, b = false, c = false, d = false;
    info.Rate = Run({"sox", "--i", "-r", Path}, &a);
    info.Channels = Run({"sox", "--i", "-c", Path}, &b);
    info.Bits = Run({"sox", "--i", "-b", Path}, &c);
    const std::string samples = Run({"sox", "--i", "-s", Path}, &d);
    info.Ok = a && b && c && d;
    if (d)
        info.Samples = std::atoll(samples.c_str());
    return info;
}

// Little-endian 16-bit samples of a file from byte Offset on (a raw
// recording from 0).
inline std::vector<int16_t> ReadRawSamples(const std::string &Path, size_t Offset = 0)
{
    std::ifstream in(Path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples;
    for (size_t i = Offset; i + 1 < bytes.size(); i += 2)
        samples.push_back(
            static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
    return samples;
}

// The samples of a wave file as the engines write it.
inline std::vector<int16_t> ReadSamples(const std::string &Path)
{
    runtime::WaveHeader header;
    if (!runtime::ReadWaveHeader(Path, header))
        return {};
    return ReadRawSamples(Path, header.DataOffset);
}

} // namespace engines_test
