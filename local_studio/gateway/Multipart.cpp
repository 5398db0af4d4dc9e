/*
 * Splits a form body into its fields by walking from one boundary line to the next. The boundary
 * comes out of the Content-Type first, since every offset after that depends on its length. The
 * walk succeeds only at the closing delimiter, so a body cut short yields nothing, not the fields
 * read so far.
 */
#include "local_studio/gateway/Multipart.h"

#include <QList>
#include <QRegularExpression>

namespace velmo::local_studio {
namespace {

QByteArray boundaryOf(const QByteArray& contentType) {
    static const QRegularExpression pattern(
        QStringLiteral("^multipart/form-data\\s*;.*\\bboundary=\"?([^\";]{1,70})\"?"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(contentType));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

QByteArray fieldName(const QByteArray& partHead) {
    // Multiline matching lets the header stand on any line of the part's head, and the word
    // boundary before "name" keeps "filename" from matching.
    static const QRegularExpression pattern(
        QStringLiteral("^content-disposition:\\s*form-data\\s*;.*\\bname=\"([^\"]*)\""),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(partHead));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

}  // namespace

std::optional<QMap<QByteArray, QByteArray>> multipartFields(const QByteArray& contentType,
                                                            const QByteArray& body) {
    const QByteArray boundary = boundaryOf(contentType);
    const QByteArray delimiter = "--" + boundary;
    if (boundary.isEmpty() || !body.startsWith(delimiter + "\r\n")) {
        return std::nullopt;
    }
    QMap<QByteArray, QByteArray> fields;
    // The two extra bytes step over the line break: with boundary "abc" the delimiter takes 5
    // bytes and the first part starts at 7.
    qsizetype partStart = delimiter.size() + 2;
    for (;;) {
        const qsizetype next = body.indexOf("\r\n" + delimiter, partStart);
        if (next < 0) {
            return std::nullopt;
        }
        // A blank line found beyond the next delimiter belongs to a later part, so this one has no
        // end to its head.
        const qsizetype headEnd = body.indexOf("\r\n\r\n", partStart);
        if (headEnd < 0 || headEnd > next) {
            return std::nullopt;
        }
        const QByteArray name = fieldName(body.mid(partStart, headEnd - partStart));
        if (name.isEmpty()) {
            return std::nullopt;
        }
        // A repeated name replaces the earlier field.
        fields.insert(name, body.mid(headEnd + 4, next - headEnd - 4));
        const qsizetype after = next + 2 + delimiter.size();
        if (body.mid(after, 2) == "--") {
            return fields;
        }
        if (body.mid(after, 2) != "\r\n") {
            return std::nullopt;
        }
        partStart = after + 2;
    }
}

}  // namespace velmo::local_studio
