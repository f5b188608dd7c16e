// Feeds arbitrary bytes through the page decoder and the pre-parse the reader
// runs on every page it loads. Element offsets must stay inside the text.
#include <QString>
#include <QStringDecoder>

#include <cstdint>
#include <cstdlib>

#include "HtmlParse.h"
#include "PageDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    (void)HtmlParse::DeclaredCharset(bytes);
    const QString latin = HtmlParse::FromWindows1252(bytes);
    if (latin.size() != bytes.size())
        std::abort();
    const QString html = PageDecoder::DecodePage(bytes);
    for (const HtmlParse::TElement &element : HtmlParse::Parse(html)) {
        if (element.TagBegin < 0 || element.TagBegin > element.TagEnd || element.TagEnd > html.size() ||
            element.ContentEnd < element.TagEnd || element.ContentEnd > html.size())
            std::abort();
        for (const auto &attribute : element.Attributes) {
            if (attribute.first == QLatin1String("style"))
                (void)HtmlParse::FormatStyle(HtmlParse::ParseStyle(attribute.second));
        }
    }
    (void)HtmlParse::DecodeEntities(html);
    return 0;
}
