/*
 * Picks one decoder for a page's bytes by trying the strongest evidence first: a byte-order mark,
 * then the declared charset, then whether the bytes are valid UTF-8. Windows-1252 comes last
 * because it accepts every byte.
 */
#include "PageDecoder.h"

#include "HtmlParse.h"
#include "encoding.h"

#include <unicode/ucnv.h>

namespace PageDecoder {
namespace {
// Ok tells an empty page from a failure: an unknown charset name or a failed conversion leaves it
// false, and DecodePage goes on to its fallback.
QString DecodeWithIcu(const QByteArray &Charset, const QByteArray &Bytes, bool *Ok)
{
    *Ok = false;
    UErrorCode status = U_ZERO_ERROR;
    UConverter *conv = ucnv_open(Charset.constData(), &status);
    if (U_FAILURE(status) || conv == nullptr)
        return {};
    QString out;
    // Sized generously up front; if it were still too small, ICU would report a failing status.
    // The string is cut to the real length afterwards.
    out.resize(Bytes.size() * 2 + 16);
    status = U_ZERO_ERROR;
    const int32_t len = ucnv_toUChars(conv, reinterpret_cast<UChar *>(out.data()), static_cast<int32_t>(out.size()),
                                      Bytes.constData(), static_cast<int32_t>(Bytes.size()), &status);
    ucnv_close(conv);
    if (U_FAILURE(status))
        return {};
    out.resize(len);
    *Ok = true;
    return out;
}
} // namespace

QString DecodePage(const QByteArray &Bytes)
{
    if (Bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(Bytes.mid(3));
    // The bytes FF FE 41 00 and FE FF 00 41 both give 'A'. An odd last byte is dropped.
    if (Bytes.startsWith("\xFF\xFE") || Bytes.startsWith("\xFE\xFF")) {
        const bool le = Bytes[0] == '\xFF';
        QString out;
        for (qsizetype i = 2; i + 1 < Bytes.size(); i += 2) {
            const auto lo = static_cast<unsigned char>(Bytes[le ? i : i + 1]);
            const auto hi = static_cast<unsigned char>(Bytes[le ? i + 1 : i]);
            out += QChar(static_cast<char16_t>(lo | (hi << 8)));
        }
        return out;
    }
    const QByteArray cs = HtmlParse::DeclaredCharset(Bytes);
    if (cs == "utf-8" || cs == "utf8")
        return QString::fromUtf8(Bytes);
    // Latin-1 and ASCII names are read as Windows-1252, as browsers do: it adds printable
    // characters in 0x80 to 0x9F.
    if (cs == "windows-1252" || cs == "cp1252" || cs == "iso-8859-1" || cs == "latin1" || cs == "iso8859-1" ||
        cs == "us-ascii" || cs == "ascii" || cs == "x-cp1252" || cs == "iso_8859-1")
        return HtmlParse::FromWindows1252(Bytes);
    if (!cs.isEmpty()) {
        bool ok = false;
        QString s = DecodeWithIcu(cs, Bytes, &ok);
        if (ok)
            return s;
    }
    if (platform::encoding::IsValidUtf8(std::string_view(Bytes.constData(), static_cast<size_t>(Bytes.size()))))
        return QString::fromUtf8(Bytes);
    return HtmlParse::FromWindows1252(Bytes);
}

} // namespace PageDecoder
