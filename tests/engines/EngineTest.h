// What only the speech engine tests share: word starts of a text, running a
// command without a shell, reading back what the engines wrote.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QueueSupport.h"

namespace engines_test {

using orve::testing::DispatchMessages;
using orve::testing::DispatchMessagesFor;
using orve::testing::RunUntil;
using orve::testing::TTempFolder;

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

// The samples of a 44-byte-header wave file as the engines write it.
inline std::vector<int16_t> ReadSamples(const std::string &Path)
{
    std::ifstream in(Path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2)
        samples.push_back(
            static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
    return samples;
}

} // namespace engines_test
