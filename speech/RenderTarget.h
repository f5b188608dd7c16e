// Where a rendering is written so that it never destroys what it replaces.
//
// A regular file (or a name not yet taken) is rendered into a new temporary
// file beside it, which takes the name only once the rendering is whole: a
// failure, an abort or a signal leaves the earlier file byte for byte. A pipe,
// a character device or a name of an open descriptor (/dev/stdout,
// /proc/self/fd/1) is written in place as a stream and never removed.
#pragma once

#include <string>

namespace quelvox {

class TRenderTarget {
public:
    explicit TRenderTarget(const std::string &FileName);
    // Removes the temporary file unless it was committed.
    ~TRenderTarget();
    TRenderTarget(const TRenderTarget &) = delete;
    TRenderTarget &operator=(const TRenderTarget &) = delete;

    // The name the back-end writes to; "" when no temporary file could be
    // made (the back-end then fails to create it, as for any bad name).
    const std::string &Path() const { return FPath; }
    bool IsStream() const { return FStream; }
    // The rendering is whole: it takes the name's place (with the earlier
    // file's permissions). False, nothing replaced, when it cannot.
    bool Commit();

private:
    std::string FName;
    std::string FPath;
    bool FStream = false;
    bool FCommitted = false;
    bool FKeepMode = false;
    unsigned FMode = 0;
};

} // namespace quelvox
