// Initialisation ("profile") files with the reading rules Windows programs
// rely on, and an in-place writer.
//
// Reading rules:
// - "[name]" opens a section; "key=value" belongs to the last section opened;
//   lines starting with ";" are comments; blank lines and lines before the
//   first section are ignored. A line without "=" is a key with an empty value.
// - Section and key names are trimmed and found without regard to letter case;
//   the first of duplicate sections and of duplicate keys wins.
// - Values are trimmed, one pair of enclosing quotes (" or ') is removed, and
//   the result is cut to the read buffer (2,047 characters by default).
// - The key names of a section come in file order, through a buffer of
//   16,384 bytes (each name plus one zero byte, and a final zero byte); names
//   that do not fit whole are not seen.
// - Integers: decimal, or hexadecimal after "$", "0x" or "x" (either case),
//   with an optional sign; hexadecimal takes up to 32 bits as a bit pattern
//   ($FFFFFFFF is -1). Anything else reads as the default. Booleans are
//   integers: 0 false, anything else true.
// - A missing or unreadable file reads as a file without sections.
// - Text is UTF-8; a file that is not valid UTF-8 is read as Windows-1252 and
//   converted. A UTF-8 byte order mark is skipped; a file that starts with a
//   UTF-16 byte order mark is read as UTF-16 (such files are not written).
//
// A TProfile parses a file once; query it as often as needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::profile {

// Size of the buffer a section's key names are read through.
constexpr size_t KeyNamesBufferSize = 16384;
// Size of the buffer a value is read through (one place for the terminator).
constexpr size_t ValueBufferSize = 2048;

enum class TEncoding { Utf8, Windows1252, Utf16 };

class TProfile {
public:
    // An empty profile: no sections.
    TProfile();
    ~TProfile();
    TProfile(TProfile &&) noexcept;
    TProfile &operator=(TProfile &&) noexcept;
    TProfile(const TProfile &) = delete;
    TProfile &operator=(const TProfile &) = delete;

    // Reads and parses FileName; a missing or unreadable file gives an empty profile.
    static TProfile LoadFromFile(const std::string &FileName);
    // Parses the bytes of a file.
    static TProfile LoadFromBytes(std::string_view Bytes);

    // How the file's bytes were decoded.
    TEncoding Encoding() const;

    // Section names in file order, each once (the first spelling).
    std::vector<std::string> SectionNames() const;
    bool SectionExists(const std::string &Section) const;
    // Key names of Section in file order, each once, cut to what fits in BufferSize bytes.
    std::vector<std::string> KeyNames(const std::string &Section, size_t BufferSize = KeyNamesBufferSize) const;
    bool ValueExists(const std::string &Section, const std::string &Key) const;

    // The value, cut to BufferSize - 1 characters; Default when the key is missing.
    std::string ReadString(const std::string &Section, const std::string &Key, const std::string &Default,
                           size_t BufferSize = ValueBufferSize) const;
    // The value as an integer; Default when missing or not a number.
    int32_t ReadInteger(const std::string &Section, const std::string &Key, int32_t Default) const;
    // ReadInteger(Default ? 1 : 0) != 0.
    bool ReadBool(const std::string &Section, const std::string &Key, bool Default) const;

private:
    struct TData;
    std::unique_ptr<TData> FData;
};

// Parses Text as an integer by the rules above; nothing when it is not one.
std::optional<int32_t> ParseInteger(std::string_view Text);

// Sets Key of Section in FileName to Value (UTF-8). The file is edited in
// place: every other line is kept byte for byte, the key's line is rewritten
// (keeping its key spelling and line ending), a missing key is added at the
// end of its section and a missing section is appended at the end of the
// file. A missing file is created. The new file replaces the old one
// atomically, with the old one's permissions; a symbolic link is followed.
// A file that cannot be written (read-only, folder not writable, value not
// representable in a Windows-1252 file, out of space) is left untouched and
// false is returned with a message in Error. UTF-16 files are refused too. Writing the value a key already
// has changes nothing on disk and succeeds.
bool WriteString(const std::string &FileName, const std::string &Section, const std::string &Key,
                 const std::string &Value, std::string *Error = nullptr);

} // namespace platform::profile
