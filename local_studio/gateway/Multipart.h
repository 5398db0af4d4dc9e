#pragma once

// Reads the fields of a "multipart/form-data" request body: the boundary from the request's Content-Type,
// each part's name from its Content-Disposition, its bytes unchanged.
//
// Thread: any.

#include <QByteArray>
#include <QMap>

#include <optional>

namespace velmo::local_studio {

// The fields by name; none when the request is not multipart form data or its body is not framed by its
// boundary.
std::optional<QMap<QByteArray, QByteArray>> multipartFields(const QByteArray& contentType,
                                                            const QByteArray& body);

}  // namespace velmo::local_studio
