#include "profile.h"

#include "encoding.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include <unicode/unistr.h>

namespace platform::profile {

namespace {

// ---- Text helpers ----

bool IsBlank(char C)
{
    return C == ' ' || C == '\t' || C == '\r' || C == '\v' || C == '\f';
}

std::string_view Trim(std::string_view Text)
{
    size_t begin = 0;
    size_t end = Text.size();
    while (begin < end && IsBlank(Text[begin]))
        ++begin;
    while (end > begin && IsBlank(Text[end - 1]))
        --end;
    return Text.substr(begin, end - begin);
}

// Folds letter case so that names compare without regard to it.
std::string Fold(std::string_view Name)
{
    bool ascii = true;
    for (char c : Name) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        std::string out(Name);
        for (char &c : out) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + ('a' - 'A'));
        }
        return out;
    }
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(Name.data(), static_cast<int32_t>(Name.size())));
    text.foldCase();
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The first Limit code points of Text.
std::string CutToCharacters(std::string_view Text, size_t Limit)
{
    size_t count = 0;
    for (size_t i = 0; i < Text.size(); ++i) {
        if ((static_cast<unsigned char>(Text[i]) & 0xC0) != 0x80) {
            if (count == Limit)
                return std::string(Text.substr(0, i));
            ++count;
        }
    }
    return std::string(Text);
}

std::string_view RemoveQuotes(std::string_view Value)
{
    if (Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') && Value.back() == Value.front())
        return Value.substr(1, Value.size() - 2);
    return Value;
}

// ---- Lines ----

enum class TLineKind { Other, Section, Key };

struct TLine {
    TLineKind Kind = TLineKind::Other;
    std::string_view Name;  // section or key name, trimmed
    std::string_view Value; // key value, trimmed, quotes not yet removed
    bool HasEquals = false;
};

TLine ClassifyLine(std::string_view Raw)
{
    TLine line;
    const std::string_view text = Trim(Raw);
    if (text.empty() || text.front() == ';')
        return line;
    if (text.front() == '[') {
        const size_t close = text.rfind(']');
        line.Kind = TLineKind::Section;
        line.Name = Trim(close == std::string_view::npos ? text.substr(1) : text.substr(1, close - 1));
        return line;
    }
    line.Kind = TLineKind::Key;
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        line.Name = text;
    } else {
        line.HasEquals = true;
        line.Name = Trim(text.substr(0, equals));
        line.Value = Trim(text.substr(equals + 1));
    }
    return line;
}

// Calls Fn(line, lineStart, lineEnd, nextStart) for every line of Bytes;
// lineEnd excludes the "\n" (and a "\r" before it is left to trimming).
template <typename F> void ForEachLine(std::string_view Bytes, F &&Fn)
{
    size_t start = 0;
    while (start < Bytes.size()) {
        const size_t newline = Bytes.find('\n', start);
        const size_t end = newline == std::string_view::npos ? Bytes.size() : newline;
        const size_t next = newline == std::string_view::npos ? Bytes.size() : newline + 1;
        Fn(Bytes.substr(start, end - start), start, end, next);
        start = next;
    }
}

std::string_view SkipBom(std::string_view Bytes)
{
    if (Bytes.size() >= 3 && Bytes.substr(0, 3) == "\xEF\xBB\xBF")
        return Bytes.substr(3);
    return Bytes;
}

bool IsUtf16(std::string_view Bytes)
{
    return Bytes.size() >= 2 &&
           ((Bytes[0] == '\xFF' && Bytes[1] == '\xFE') || (Bytes[0] == '\xFE' && Bytes[1] == '\xFF'));
}

// UTF-16 after its byte order mark to UTF-8; broken pairs become U+FFFD.
std::string Utf16FileToUtf8(std::string_view Bytes)
{
    const bool little = Bytes[0] == '\xFF';
    std::u16string text;
    text.reserve(Bytes.size() / 2);
    for (size_t i = 2; i + 1 < Bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(Bytes[i]);
        const auto b = static_cast<unsigned char>(Bytes[i + 1]);
        text += static_cast<char16_t>(little ? a | (b << 8) : (a << 8) | b);
    }
    return encoding::Utf16ToUtf8(text);
}

bool ReadWholeFile(const std::string &FileName, std::string &Out, std::string *Error)
{
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (Error != nullptr)
            *Error = "cannot open " + FileName + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    // Only regular files: a device or a pipe in its place would never end.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        if (Error != nullptr)
            *Error = FileName + " is not a regular file";
        return false;
    }
    // Read straight into the result; the size is a hint, the file may change.
    Out.assign(static_cast<size_t>(info.st_size) + 1, '\0');
    size_t used = 0;
    for (;;) {
        if (used == Out.size())
            Out.resize(Out.size() * 2);
        const ssize_t got = ::read(fd, Out.data() + used, Out.size() - used);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (Error != nullptr)
                *Error = "cannot read " + FileName + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (got == 0)
            break;
        used += static_cast<size_t>(got);
    }
    Out.resize(used);
    ::close(fd);
    return true;
}

} // namespace

// ---- TProfile ----

struct TProfile::TData {
    // Names and values are views into Text, the file's content as UTF-8.
    struct TKey {
        std::string_view Name;
        std::string_view Value;
        std::string Folded;
    };
    struct TSection {
        std::string_view Name;
        std::vector<TKey> Keys;
        // Built once a section has many keys; small ones are searched in order.
        std::unique_ptr<std::unordered_map<std::string, size_t>> Index;

        static constexpr size_t IndexFrom = 16;

        const TKey *Find(const std::string &Folded) const
        {
            if (Index) {
                const auto it = Index->find(Folded);
                return it == Index->end() ? nullptr : &Keys[it->second];
            }
            for (const TKey &key : Keys) {
                if (key.Folded == Folded)
                    return &key;
            }
            return nullptr;
        }

        // Adds a key unless one of that name is there already.
        void Add(std::string_view Name, std::string_view Value)
        {
            std::string folded = Fold(Name);
            if (Find(folded) != nullptr)
                return;
            if (Index)
                Index->emplace(folded, Keys.size());
            Keys.push_back(TKey{Name, Value, std::move(folded)});
            if (!Index && Keys.size() > IndexFrom) {
                Index = std::make_unique<std::unordered_map<std::string, size_t>>();
                for (size_t i = 0; i < Keys.size(); ++i)
                    Index->emplace(Keys[i].Folded, i);
            }
        }
    };

    std::string Text;
    TEncoding Encoding = TEncoding::Utf8;
    std::vector<TSection> Sections;
    std::unordered_map<std::string, size_t> SectionIndex;

    const TSection *FindSection(const std::string &Name) const
    {
        const auto it = SectionIndex.find(Fold(Name));
        return it == SectionIndex.end() ? nullptr : &Sections[it->second];
    }

    const TKey *FindKey(const std::string &Section, const std::string &Key) const
    {
        const TSection *section = FindSection(Section);
        return section == nullptr ? nullptr : section->Find(Fold(Key));
    }

    // Takes the file's bytes and builds the sections.
    void Parse(std::string Bytes);
};

void TProfile::TData::Parse(std::string Bytes)
{
    if (IsUtf16(Bytes)) {
        Encoding = TEncoding::Utf16;
        Text = Utf16FileToUtf8(Bytes);
    } else if (const size_t bom = SkipBom(Bytes).size() == Bytes.size() ? 0 : 3;
               encoding::IsValidUtf8(std::string_view(Bytes).substr(bom))) {
        Text = std::move(Bytes);
        Text.erase(0, bom);
    } else {
        Encoding = TEncoding::Windows1252;
        Text = encoding::Windows1252ToUtf8(std::string_view(Bytes).substr(bom));
    }

    // Keys go into the current section only when it is the first of its
    // name; lines of a later duplicate are not seen.
    TSection *current = nullptr;
    ForEachLine(Text, [&](std::string_view Raw, size_t, size_t, size_t) {
        const TLine line = ClassifyLine(Raw);
        if (line.Kind == TLineKind::Section) {
            const auto [it, added] = SectionIndex.try_emplace(Fold(line.Name), Sections.size());
            if (added) {
                Sections.push_back(TSection{line.Name, {}, {}});
                current = &Sections.back();
            } else {
                current = nullptr;
            }
        } else if (line.Kind == TLineKind::Key && current != nullptr && !line.Name.empty()) {
            current->Add(line.Name, RemoveQuotes(line.Value));
        }
    });
}

TProfile::TProfile() : FData(std::make_unique<TData>()) {}
TProfile::~TProfile() = default;
TProfile::TProfile(TProfile &&) noexcept = default;
TProfile &TProfile::operator=(TProfile &&) noexcept = default;

TProfile TProfile::LoadFromFile(const std::string &FileName)
{
    TProfile profile;
    std::string bytes;
    if (ReadWholeFile(FileName, bytes, nullptr))
        profile.FData->Parse(std::move(bytes));
    return profile;
}

TProfile TProfile::LoadFromBytes(std::string_view Bytes)
{
    TProfile profile;
    profile.FData->Parse(std::string(Bytes));
    return profile;
}

TEncoding TProfile::Encoding() const
{
    return FData->Encoding;
}

std::vector<std::string> TProfile::SectionNames() const
{
    std::vector<std::string> names;
    names.reserve(FData->Sections.size());
    for (const TData::TSection &section : FData->Sections)
        names.emplace_back(section.Name);
    return names;
}

bool TProfile::SectionExists(const std::string &Section) const
{
    return FData->FindSection(Section) != nullptr;
}

std::vector<std::string> TProfile::KeyNames(const std::string &Section, size_t BufferSize) const
{
    std::vector<std::string> names;
    const TData::TSection *section = FData->FindSection(Section);
    if (section == nullptr)
        return names;
    // Each name takes its length plus a zero byte; the list ends with one
    // more zero byte.
    size_t used = 1;
    for (const TData::TKey &key : section->Keys) {
        if (used + key.Name.size() + 1 > BufferSize)
            break;
        used += key.Name.size() + 1;
        names.emplace_back(key.Name);
    }
    return names;
}

bool TProfile::ValueExists(const std::string &Section, const std::string &Key) const
{
    return FData->FindKey(Section, Key) != nullptr;
}

std::string TProfile::ReadString(const std::string &Section, const std::string &Key, const std::string &Default,
                                 size_t BufferSize) const
{
    const TData::TKey *key = FData->FindKey(Section, Key);
    const size_t limit = BufferSize == 0 ? 0 : BufferSize - 1;
    return CutToCharacters(key == nullptr ? std::string_view(Default) : key->Value, limit);
}

int32_t TProfile::ReadInteger(const std::string &Section, const std::string &Key, int32_t Default) const
{
    const TData::TKey *key = FData->FindKey(Section, Key);
    if (key == nullptr)
        return Default;
    return ParseInteger(CutToCharacters(key->Value, ValueBufferSize - 1)).value_or(Default);
}

bool TProfile::ReadBool(const std::string &Section, const std::string &Key, bool Default) const
{
    return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

// ---- Numbers and encodings ----

std::optional<int32_t> ParseInteger(std::string_view Text)
{
    Text = Trim(Text);
    bool negative = false;
    if (!Text.empty() && (Text.front() == '+' || Text.front() == '-')) {
        negative = Text.front() == '-';
        Text.remove_prefix(1);
    }
    bool hex = false;
    if (!Text.empty() && Text.front() == '$') {
        hex = true;
        Text.remove_prefix(1);
    } else if (Text.size() >= 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
        hex = true;
        Text.remove_prefix(2);
    } else if (!Text.empty() && (Text.front() == 'x' || Text.front() == 'X')) {
        hex = true;
        Text.remove_prefix(1);
    }
    if (Text.empty())
        return std::nullopt;

    uint64_t magnitude = 0;
    const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    for (char c : Text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        magnitude = magnitude * (hex ? 16 : 10) + digit;
        if (magnitude > limit)
            return std::nullopt;
    }
    // Hexadecimal is a 32-bit pattern; the sign applies to the pattern.
    uint32_t bits = static_cast<uint32_t>(magnitude);
    if (negative)
        bits = 0u - bits;
    return static_cast<int32_t>(bits);
}

// ---- Writing ----

namespace {

bool Fail(std::string *Error, const std::string &Message)
{
    if (Error != nullptr)
        *Error = Message;
    return false;
}

bool HasLineBreak(std::string_view Text)
{
    return Text.find_first_of("\r\n") != std::string_view::npos || Text.find('\0') != std::string_view::npos;
}

// Writes Content to a new file beside Target and renames it over Target.
bool ReplaceFile(const std::string &Target, const std::string &Content, mode_t Mode, std::string *Error)
{
    namespace fs = std::filesystem;
    const fs::path target(Target);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // A hidden name, so that a folder listing never takes it for the file.
    std::string name = ".";
    name += target.filename().string();
    name += ".XXXXXX";
    std::string pattern = (folder / name).string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return Fail(Error, "cannot create a file in " + folder.string() + ": " + std::strerror(errno));

    const char *p = Content.data();
    size_t left = Content.size();
    bool ok = true;
    std::string problem;
    while (left > 0) {
        const ssize_t put = ::write(fd, p, left);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            problem = std::strerror(errno);
            break;
        }
        p += put;
        left -= static_cast<size_t>(put);
    }
    if (ok && fchmod(fd, Mode) != 0) {
        ok = false;
        problem = std::strerror(errno);
    }
    if (ok && fsync(fd) != 0) {
        ok = false;
        problem = std::strerror(errno);
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        problem = std::strerror(errno);
    }
    if (ok && std::rename(pattern.c_str(), Target.c_str()) != 0) {
        ok = false;
        problem = std::strerror(errno);
    }
    if (!ok) {
        ::unlink(pattern.c_str());
        return Fail(Error, "cannot write " + Target + ": " + problem);
    }
    return true;
}

// Why a section name, key name or value cannot be written; nothing when it can.
std::optional<std::string> CheckWritable(const std::string &Section, const std::string &Key, const std::string &Value)
{
    // Names and values that would change the file's structure when read back.
    if (Trim(Section).empty() || HasLineBreak(Section) || Section.find(']') != std::string::npos)
        return "invalid section name \"" + Section + "\"";
    if (Trim(Key).empty() || HasLineBreak(Key) || Key.find('=') != std::string::npos || Trim(Key).front() == '[' ||
        Trim(Key).front() == ';')
        return "invalid key name \"" + Key + "\"";
    if (HasLineBreak(Value))
        return std::string("a value cannot hold a line break");
    if (!encoding::IsValidUtf8(Section) || !encoding::IsValidUtf8(Key) || !encoding::IsValidUtf8(Value))
        return std::string("names and values must be UTF-8");
    return std::nullopt;
}

// The file a write goes to, as it is now.
struct TTarget {
    std::string Path;  // a symbolic link resolved to the file it points at
    std::string Bytes; // empty when the file does not exist yet
    mode_t Mode = 0644;
    bool ReadOnly = false;
};

bool ReadTarget(const std::string &FileName, TTarget &Target, std::string *Error)
{
    namespace fs = std::filesystem;
    // A symbolic link stays a link: the file it points at is replaced.
    Target.Path = FileName;
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(FileName, error))) {
        const fs::path resolved = fs::weakly_canonical(FileName, error);
        if (error)
            return Fail(Error, "cannot follow the link " + FileName);
        Target.Path = resolved.string();
    }

    struct stat info {};
    if (::stat(Target.Path.c_str(), &info) != 0) {
        if (errno != ENOENT)
            return Fail(Error, "cannot reach " + Target.Path + ": " + std::strerror(errno));
        return true;
    }
    if (!S_ISREG(info.st_mode))
        return Fail(Error, Target.Path + " is not a regular file");
    // The write bits stand for the read-only attribute, which holds for
    // every user (the super-user included).
    Target.ReadOnly = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(Target.Path.c_str(), W_OK) != 0;
    Target.Mode = info.st_mode & 07777;
    return ReadWholeFile(Target.Path, Target.Bytes, Error);
}

// Where a key lies in a file's bytes: its line, or else the end of its
// section's last non-blank line, or neither.
struct TKeyPlace {
    bool SectionFound = false;
    size_t SectionTailEnd = 0;  // end of that line (before its "\n")
    size_t SectionTailNext = 0; // start of the line after it
    bool KeyFound = false;
    size_t KeyStart = 0, KeyEnd = 0;
};

// Looks for Key in the first section named Section, names compared without
// regard to letter case, after decoding them from Windows-1252 when
// Windows1252 is set. Section and Key are UTF-8.
TKeyPlace FindKey(std::string_view Bytes, const std::string &Section, const std::string &Key, bool Windows1252)
{
    auto decoded = [&](std::string_view Text) {
        return Windows1252 ? encoding::Windows1252ToUtf8(Text) : std::string(Text);
    };
    const std::string wantedSection = Fold(Trim(Section));
    const std::string wantedKey = Fold(Trim(Key));
    TKeyPlace place;
    bool inSection = false;
    bool sectionDone = false;
    ForEachLine(Bytes, [&](std::string_view Raw, size_t Start, size_t End, size_t Next) {
        if (place.KeyFound || sectionDone)
            return;
        const TLine line = ClassifyLine(Start == 0 ? SkipBom(Raw) : Raw);
        if (line.Kind == TLineKind::Section) {
            if (inSection) {
                sectionDone = true;
                return;
            }
            if (Fold(decoded(line.Name)) == wantedSection) {
                inSection = true;
                place.SectionFound = true;
                place.SectionTailEnd = End;
                place.SectionTailNext = Next;
            }
            return;
        }
        if (!inSection)
            return;
        if (!Trim(Raw).empty()) {
            place.SectionTailEnd = End;
            place.SectionTailNext = Next;
        }
        if (line.Kind == TLineKind::Key && Fold(decoded(line.Name)) == wantedKey) {
            place.KeyFound = true;
            place.KeyStart = Start;
            place.KeyEnd = End;
        }
    });
    return place;
}

// The file's bytes with Key set to Value at Place; Section, Key and Value are
// in the file's encoding. Nothing when the key has that value already.
std::optional<std::string> SpliceValue(std::string_view Bytes, const TKeyPlace &Place, std::string_view Section,
                                       std::string_view Key, std::string_view Value)
{
    // New lines end as the file's first line does.
    const size_t firstNewline = Bytes.find('\n');
    const std::string_view eol =
        firstNewline != std::string_view::npos && firstNewline > 0 && Bytes[firstNewline - 1] == '\r' ? "\r\n" : "\n";

    std::string content;
    if (Place.KeyFound) {
        // Keep everything up to the "=" and the blanks after it, and the line's
        // own ending; replace the old value.
        const std::string_view line = Bytes.substr(Place.KeyStart, Place.KeyEnd - Place.KeyStart);
        const bool hasCr = !line.empty() && line.back() == '\r';
        const std::string_view body = hasCr ? line.substr(0, line.size() - 1) : line;
        size_t valueStart = body.find('=');
        std::string replacement;
        if (valueStart == std::string_view::npos) {
            // A bare key: its trailing blanks go, then "=" and the value.
            const std::string_view name = Trim(body);
            replacement = body.substr(0, static_cast<size_t>(name.data() - body.data()) + name.size());
            replacement += '=';
            replacement += Value;
        } else {
            ++valueStart;
            while (valueStart < body.size() && (body[valueStart] == ' ' || body[valueStart] == '\t'))
                ++valueStart;
            if (body.substr(valueStart) == Value)
                return std::nullopt;
            replacement = body.substr(0, valueStart);
            replacement += Value;
        }
        if (hasCr)
            replacement += '\r';
        content.reserve(Bytes.size() + Value.size());
        content += Bytes.substr(0, Place.KeyStart);
        content += replacement;
        content += Bytes.substr(Place.KeyEnd);
    } else if (Place.SectionFound) {
        content.reserve(Bytes.size() + Key.size() + Value.size() + 4);
        content += Bytes.substr(0, Place.SectionTailEnd);
        if (Place.SectionTailNext == Place.SectionTailEnd) {
            // The section's last line ends the file without a line break.
            content += eol;
        } else {
            content += Bytes.substr(Place.SectionTailEnd, Place.SectionTailNext - Place.SectionTailEnd);
        }
        content.append(Key).append("=").append(Value).append(eol);
        content += Bytes.substr(Place.SectionTailNext);
    } else {
        content = Bytes;
        if (!content.empty() && content.back() != '\n')
            content += eol;
        content.append("[").append(Trim(Section)).append("]").append(eol);
        content.append(Key).append("=").append(Value).append(eol);
    }
    return content;
}

} // namespace

bool WriteString(const std::string &FileName, const std::string &Section, const std::string &Key,
                 const std::string &Value, std::string *Error)
{
    if (const auto why = CheckWritable(Section, Key, Value))
        return Fail(Error, *why);

    TTarget target;
    if (!ReadTarget(FileName, target, Error))
        return false;
    // Editing a UTF-16 file byte-wise would break it.
    if (IsUtf16(target.Bytes))
        return Fail(Error, target.Path + " is a UTF-16 file; it is left as it is");

    // Text goes in the file's own encoding.
    const size_t bomLength = SkipBom(target.Bytes).size() == target.Bytes.size() ? 0 : 3;
    const bool is1252 = !encoding::IsValidUtf8(std::string_view(target.Bytes).substr(bomLength));
    std::string section = Section;
    std::string key = std::string(Trim(Key));
    std::string value = Value;
    if (is1252) {
        const auto s = encoding::Utf8ToWindows1252(section);
        const auto k = encoding::Utf8ToWindows1252(key);
        const auto v = encoding::Utf8ToWindows1252(value);
        if (!s || !k || !v)
            return Fail(Error, target.Path + " is a Windows-1252 file and cannot hold the text given");
        section = *s;
        key = *k;
        value = *v;
    }

    const TKeyPlace place = FindKey(target.Bytes, Section, Key, is1252);
    const std::optional<std::string> content = SpliceValue(target.Bytes, place, section, key, value);
    if (!content)
        return true; // the key has that value already: nothing to write
    if (target.ReadOnly)
        return Fail(Error, target.Path + " is read-only");
    return ReplaceFile(target.Path, *content, target.Mode, Error);
}

} // namespace platform::profile
