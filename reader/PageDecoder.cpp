/*
 * Converts the raw bytes of a page to a QString by trying sources of evidence in order. A byte
 * order mark wins, then the charset declared in a meta tag, then a check whether the bytes form
 * valid UTF-8, and finally Windows-1252, which accepts any byte. ICU handles declared charsets
 * that have no direct branch.
 */
#include "PageDecoder.h"

#include "HtmlParse.h"

#include <unicode/ucnv.h>

namespace PageDecoder {
namespace {
QString DecodeWithIcu(const QByteArray &Charset, const QByteArray &Bytes, bool *Ok)
{
    *Ok = false;
    UErrorCode status = U_ZERO_ERROR;
    UConverter *conv = ucnv_open(Charset.constData(), &status);
    if (U_FAILURE(status) || conv == nullptr)
        return {};
    QString out;
    // If this room is too small, ICU reports an overflow, which counts as failure below. Ok tells
    // that apart from an empty page.
    out.resize(Bytes.size() * 2 + 16);
    status = U_ZERO_ERROR;
    const int32_t len = ucnv_toUChars(conv, reinterpret_cast<UChar *>(out.data()), static_cast<int32_t>(out.size()),
                                      Bytes.constData(), static_cast<int32_t>(Bytes.size()), &status);
    // Closed before the status check so that the failure path releases the converter too.
    ucnv_close(conv);
    if (U_FAILURE(status))
        return {};
    out.resize(len);
    *Ok = true;
    return out;
}
} // namespace

bool IsValidUtf8(const QByteArray &Bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(Bytes.constData());
    const qsizetype n = Bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = p[i];
        int extra = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra, so a sequence cut off by the end of input
        // is rejected before it is read.
        if (i + extra >= n)
            return false;
        for (int k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Rejects overlong forms, surrogates and values beyond Unicode: E0 80 80 gives 0, below
        // 0x800, while E2 82 AC gives 0x20AC and passes.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

QString DecodePage(const QByteArray &Bytes)
{
    if (Bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(Bytes.mid(3));
    if (Bytes.startsWith("\xFF\xFE") || Bytes.startsWith("\xFE\xFF")) {
        const bool le = Bytes[0] == '\xFF';
        QString out;
        // Starts after the two mark bytes. For FF FE 41 00 the unit is 0x0041. An odd last byte is
        // dropped.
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
    // Latin-1 and ASCII labels share the Windows-1252 table, which differs from Latin-1 only in
    // 0x80 to 0x9F.
    if (cs == "windows-1252" || cs == "cp1252" || cs == "iso-8859-1" || cs == "latin1" || cs == "iso8859-1" ||
        cs == "us-ascii" || cs == "ascii" || cs == "x-cp1252" || cs == "iso_8859-1")
        return HtmlParse::FromWindows1252(Bytes);
    // A name ICU cannot open is not an error; decoding falls through to the UTF-8 check.
    if (!cs.isEmpty()) {
        bool ok = false;
        QString s = DecodeWithIcu(cs, Bytes, &ok);
        if (ok)
            return s;
    }
    if (IsValidUtf8(Bytes))
        return QString::fromUtf8(Bytes);
    return HtmlParse::FromWindows1252(Bytes);
}

} // namespace PageDecoder
