#include "engine_log.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <streambuf>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "encoding.h"

namespace runtime::engine_log {

namespace {

// The engine whose worker the calling thread is; nullptr: not captured.
thread_local const char *GEngine = nullptr;
// The calling thread's line so far.
thread_local std::string GPending;

// A log that grew past this is set aside (one earlier generation kept).
constexpr off_t RotateBytes = 1 << 20;
// A line without an end is cut at this length.
constexpr size_t LongestLine = 8192;

class TSink {
public:
    static TSink &Instance()
    {
        // Never destroyed: the streams may still be flushed at exit.
        static TSink *sink = new TSink;
        return *sink;
    }

    void Write(const char *Data, size_t Size)
    {
        for (size_t i = 0; i < Size; ++i) {
            if (Data[i] == '\n' || GPending.size() >= LongestLine) {
                Emit(GPending);
                GPending.clear();
                if (Data[i] == '\n')
                    continue;
            }
            GPending += Data[i];
        }
    }

private:
    void Emit(std::string Line)
    {
        while (!Line.empty() && (Line.back() == '\r' || Line.back() == ' '))
            Line.pop_back();
        if (Line.empty())
            return;
        if (!platform::encoding::IsValidUtf8(Line))
            Line = platform::encoding::Windows1252ToUtf8(Line);
        const char *engine = GEngine != nullptr ? GEngine : "engine";
        std::lock_guard lock(FLock);
        if (!FStarted)
            Start();
        if (FFile != nullptr) {
            char when[32] = "";
            const std::time_t now = std::time(nullptr);
            struct tm local;
            if (::localtime_r(&now, &local) != nullptr)
                std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
            std::fprintf(FFile, "%s [%ld] %s: %s\n", when, static_cast<long>(::getpid()), engine, Line.c_str());
            std::fflush(FFile);
        }
        if (FVerbose) {
            const std::string shown = std::string(engine) + ": " + Line + "\n";
            for (size_t done = 0; done < shown.size();) {
                const ssize_t n = ::write(STDERR_FILENO, shown.data() + done, shown.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
        }
    }

    void Start()
    {
        FStarted = true;
        const char *verbose = std::getenv("QUELVOX_VERBOSE");
        FVerbose = verbose != nullptr && *verbose != '\0' && std::strcmp(verbose, "0") != 0;
        const std::string path = LogPath();
        if (path.empty())
            return;
        // Each folder of the path, private to the user as the state folder should be.
        for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
            ::mkdir(path.substr(0, slash).c_str(), 0700);
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > RotateBytes)
            std::rename(path.c_str(), (path + ".1").c_str());
        FFile = std::fopen(path.c_str(), "ae");
    }

    std::mutex FLock;
    bool FStarted = false;
    bool FVerbose = false;
    std::FILE *FFile = nullptr;
};

// Stands in for a standard stream's buffer: a captured thread's output goes
// to the log, any other thread's to the buffer it replaced.
class TThreadRouter : public std::streambuf {
public:
    explicit TThreadRouter(std::streambuf *Original) : FOriginal(Original) {}

protected:
    int_type overflow(int_type Char) override
    {
        if (traits_type::eq_int_type(Char, traits_type::eof()))
            return traits_type::not_eof(Char);
        const char c = traits_type::to_char_type(Char);
        return xsputn(&c, 1) == 1 ? Char : traits_type::eof();
    }

    std::streamsize xsputn(const char *Data, std::streamsize Size) override
    {
        if (GEngine == nullptr)
            return FOriginal != nullptr ? FOriginal->sputn(Data, Size) : Size;
        TSink::Instance().Write(Data, static_cast<size_t>(Size));
        return Size;
    }

    int sync() override
    {
        if (GEngine == nullptr && FOriginal != nullptr)
            return FOriginal->pubsync();
        return 0;
    }

private:
    std::streambuf *FOriginal;
};

ssize_t WriteCookie(void *, const char *Data, size_t Size)
{
    TSink::Instance().Write(Data, Size);
    return static_cast<ssize_t>(Size);
}

} // namespace

void CaptureThisThread(const char *Engine)
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        // Never destroyed: the streams keep pointing at them until the end.
        for (std::ostream *stream : {&std::cout, &std::cerr, &std::clog})
            stream->rdbuf(new TThreadRouter(stream->rdbuf()));
    });
    GEngine = Engine;
}

std::FILE *Stream()
{
    static std::FILE *const stream = [] {
        cookie_io_functions_t functions{};
        functions.write = WriteCookie;
        std::FILE *file = ::fopencookie(nullptr, "w", functions);
        if (file != nullptr)
            std::setvbuf(file, nullptr, _IONBF, 0);
        return file;
    }();
    return stream;
}

std::string LogPath()
{
    // The state folder of the XDG rules: an absolute $XDG_STATE_HOME, else ~/.local/state.
    std::string folder;
    if (const char *state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
        folder = state;
    else if (const char *home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        folder = std::string(home) + "/.local/state";
    else
        return "";
    return folder + "/quelvox/engines.log";
}

} // namespace runtime::engine_log
