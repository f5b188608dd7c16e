// PageDecoder.h - the bytes of a page file as text.
//
// A page says how it is encoded with a byte-order mark or a <meta charset>
// (or http-equiv content type) near its start. Pages that say nothing are
// UTF-8 when their bytes are valid UTF-8, else Windows-1252, which is what
// old course pages written on Windows are.
#pragma once

#include <QByteArray>
#include <QString>

namespace PageDecoder {

// The page's text. Never fails: an unknown declared charset falls back to
// the rule for pages that say nothing.
QString DecodePage(const QByteArray &Bytes);

} // namespace PageDecoder
