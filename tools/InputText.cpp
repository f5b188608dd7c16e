/*
 * Turns raw bytes into UTF-8 text, or gives a short reason for refusing them. Bytes without a
 * UTF-16 mark are first tested for binary signatures and NULs; what passes is then read as a page,
 * as UTF-16, or as UTF-8 with a fallback to Windows-1252. The page path cuts hidden ranges out of
 * the decoded markup and lets a QTextDocument lay out the rest. That needs a QGuiApplication,
 * created at most once and kept until the process ends, so reading a first page can also change
 * the environment and the numeric locale.
 */
#include "InputText.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QString>
#include <QTextDocument>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <utility>
#include <vector>

#include "HiddenContent.h"
#include "HtmlParse.h"
#include "PageDecoder.h"
#include "encoding.h"

namespace quelvox::tool {

namespace {

// The size test comes first, so memcmp does not read past the end of a short input.
bool StartsWith(const std::string &Bytes, const char *Prefix, size_t Length)
{
    return Bytes.size() >= Length && std::memcmp(Bytes.data(), Prefix, Length) == 0;
}

// Signatures of the files an author is likely to give by mistake.
const char *KnownBinary(const std::string &Bytes)
{
    // The first match wins, and its literal becomes the end of the refusal, as in "binary:RIFF".
    // The ELF literal is in two pieces because E is a hex digit and would otherwise belong to the
    // \x7F escape.
    static const std::pair<const char *, size_t> Signatures[] = {{"RIFF", 4},
                                                                 {"RF64", 4},
                                                                 {"ID3", 3},
                                                                 {"%PDF", 4},
                                                                 {"PK\x03\x04", 4},
                                                                 {"\x7F"
                                                                  "ELF",
                                                                  4},
                                                                 {"\x89PNG", 4},
                                                                 {"GIF8", 4},
                                                                 {"\xFF\xD8\xFF", 3},
                                                                 {"OggS", 4},
                                                                 {"fLaC", 4},
                                                                 {"\xD0\xCF\x11\xE0", 4},
                                                                 {"\x1F\x8B", 2}};
    for (const auto &[signature, length] : Signatures) {
        if (StartsWith(Bytes, signature, length))
            return signature;
    }
    // An MP3 without a tag starts with a frame header.
    if (Bytes.size() >= 2 && static_cast<unsigned char>(Bytes[0]) == 0xFF &&
        (static_cast<unsigned char>(Bytes[1]) & 0xE0) == 0xE0)
        return "MP3";
    // This only says that no signature matched; the caller still looks for NUL bytes.
    return nullptr;
}

std::string Utf16ToUtf8(const std::string &Bytes, size_t Start, bool BigEndian)
{
    std::u16string units;
    units.reserve((Bytes.size() - Start) / 2);
    // Units are put together byte by byte, so the host's byte order does not matter. A lone last
    // byte is dropped: FF FE 41 00 42 from Start 2 gives the single unit 0x0041.
    for (size_t i = Start; i + 1 < Bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(Bytes[i]);
        const auto b = static_cast<unsigned char>(Bytes[i + 1]);
        units.push_back(static_cast<char16_t>(BigEndian ? (a << 8 | b) : (b << 8 | a)));
    }
    return platform::encoding::Utf16ToUtf8(units);
}

bool LooksLikePage(const std::string &Bytes)
{
    size_t i = StartsWith(Bytes, "\xEF\xBB\xBF", 3) ? 3 : 0;
    // strchr also finds the terminating zero of its list, so a NUL byte has to be excluded by
    // hand.
    while (i < Bytes.size() && std::strchr(" \t\r\n\f", Bytes[i]) != nullptr && Bytes[i] != '\0')
        ++i;
    std::string head = Bytes.substr(i, 14);
    std::transform(head.begin(), head.end(), head.begin(),
                   [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; });
    return head.rfind("<!doctype html", 0) == 0 || head.rfind("<html", 0) == 0;
}

// What the reader reads of a page: its hidden elements and comments left
// out, then the rest laid out as the reader's text document lays it out.
// Qt's HTML import asks the GUI application (fonts, the style sheet's
// units) and crashes without one; the tool opens no window, so it gets a
// windowless one the first time a page is read.
void EnsureGuiApplication()
{
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps referring to argc and argv, so they must live as long as it does;
    // hence the statics.
    static int argc = 1;
    static char name[] = "quelvox";
    static char *argv[] = {name, nullptr};
    static QGuiApplication application(argc, argv);
    // The tool's own messages and numbers keep the C rules it started with.
    std::setlocale(LC_NUMERIC, "C");
}

std::string PageText(const std::string &Bytes)
{
    EnsureGuiApplication();
    const QString html = PageDecoder::DecodePage(QByteArray(Bytes.data(), static_cast<qsizetype>(Bytes.size())));
    std::vector<std::pair<int, int>> left;
    const std::vector<HtmlParse::TElement> elements = HtmlParse::Parse(html, &left);
    const std::vector<bool> hidden = HiddenContent::Hidden(html, elements);
    for (size_t k = 0; k < elements.size(); ++k) {
        const HtmlParse::TElement &e = elements[k];
        // Only the outermost hidden element is listed, since its range covers those nested in it.
        // The larger of the two ends makes sure that at least the tag itself goes.
        if (hidden[k] && (e.Parent < 0 || !hidden[static_cast<size_t>(e.Parent)]))
            left.emplace_back(e.TagBegin, std::max(e.End, e.TagEnd));
    }
    std::sort(left.begin(), left.end());
    QString shown;
    int copied = 0;
    // With the ranges sorted, one pass copies the gaps. For 60 characters and the ranges 10-30,
    // 15-20 and 40-50 it copies 0-10 and 30-40, and the tail 50-60 follows below; the max keeps
    // the nested 15-20 from moving the position back.
    for (const auto &[begin, end] : left) {
        if (begin > copied)
            shown += QStringView(html).mid(copied, begin - copied);
        copied = std::max(copied, end);
    }
    if (copied < html.size())
        shown += QStringView(html).mid(copied);
    QTextDocument document;
    document.setHtml(shown);
    return document.toPlainText().toStdString();
}

} // namespace

bool IsPageName(const std::string &Name)
{
    const size_t dot = Name.rfind('.');
    // A dot that belongs to a folder is no extension: "site.html/notes" is not a page.
    if (dot == std::string::npos || Name.find('/', dot) != std::string::npos)
        return false;
    std::string extension = Name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; });
    return extension == "htm" || extension == "html";
}

TInputText ReadInputText(const std::string &Bytes, bool AsPage)
{
    TInputText out;
    const bool utf16le = StartsWith(Bytes, "\xFF\xFE", 2);
    const bool utf16be = StartsWith(Bytes, "\xFE\xFF", 2);
    // UTF-16 must skip both tests: FF FE would pass for an MP3 frame header (0xFE & 0xE0 is 0xE0),
    // and plain Latin letters in UTF-16 carry a NUL byte each.
    if (!utf16le && !utf16be) {
        if (const char *signature = KnownBinary(Bytes)) {
            out.Refused = std::string("binary:") + signature;
            return out;
        }
        if (Bytes.find('\0') != std::string::npos) {
            out.Refused = "binary:NUL";
            return out;
        }
    }
    if (AsPage || LooksLikePage(Bytes) || ((utf16le || utf16be) && LooksLikePage(Utf16ToUtf8(Bytes, 2, utf16be)))) {
        // The reader's decoding knows the marks and the declared charsets.
        out.Text = PageText(Bytes);
    } else if (utf16le || utf16be) {
        out.Text = Utf16ToUtf8(Bytes, 2, utf16be);
    } else if (StartsWith(Bytes, "\xEF\xBB\xBF", 3)) {
        // The mark only suggests UTF-8; if the rest is not valid, it is read as Windows-1252 like
        // an unmarked file.
        out.Text = Bytes.substr(3);
        if (!platform::encoding::IsValidUtf8(out.Text))
            out.Text = platform::encoding::Windows1252ToUtf8(out.Text);
    } else {
        out.Text = platform::encoding::IsValidUtf8(Bytes) ? Bytes : platform::encoding::Windows1252ToUtf8(Bytes);
    }
    // A NUL inside UTF-16 text would cut the library's zero-terminated text short.
    std::replace(out.Text.begin(), out.Text.end(), '\0', ' ');
    return out;
}

} // namespace quelvox::tool
