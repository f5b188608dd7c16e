#include "RenderTarget.h"

#include <climits>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quelvox {

namespace {

// Names that stand for a descriptor the caller holds, whatever it points at
// (renaming over them would replace the system's own entries). Other names
// under /dev are what they are: /dev/shm holds regular files.
bool NamesADescriptor(const std::string &Name)
{
    for (const char *stream : {"/dev/stdin", "/dev/stdout", "/dev/stderr"})
        if (Name == stream)
            return true;
    return Name.rfind("/dev/fd/", 0) == 0 || Name.rfind("/proc/", 0) == 0;
}

} // namespace

TRenderTarget::TRenderTarget(const std::string &FileName) : FName(FileName)
{
    if (FileName.empty())
        return;
    struct stat st;
    const bool exists = ::stat(FileName.c_str(), &st) == 0;
    if ((exists && !S_ISREG(st.st_mode)) || NamesADescriptor(FileName)) {
        // A folder is left to fail as the file it cannot be.
        FStream = !exists || !S_ISDIR(st.st_mode);
        FPath = FileName;
        return;
    }
    // A link keeps pointing where it did: the file it names is replaced.
    if (exists) {
        if (char *real = ::realpath(FileName.c_str(), nullptr)) {
            FName = real;
            std::free(real);
        }
        FKeepMode = true;
        FMode = st.st_mode & 07777;
    }
    const size_t slash = FName.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : FName.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? FName : FName.substr(slash + 1);
    std::string pattern = folder + "." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return;
    ::close(fd);
    FPath = name.data();
}

TRenderTarget::~TRenderTarget()
{
    if (!FStream && !FCommitted && !FPath.empty())
        ::unlink(FPath.c_str());
}

bool TRenderTarget::Commit()
{
    if (FStream)
        return true;
    if (FPath.empty())
        return false;
    if (!FKeepMode) {
        // A new file gets what any newly created file would.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        FMode = 0666 & ~mask;
    }
    if (::chmod(FPath.c_str(), FMode) != 0 || ::rename(FPath.c_str(), FName.c_str()) != 0)
        return false;
    FCommitted = true;
    return true;
}

} // namespace quelvox
